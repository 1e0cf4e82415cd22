#pragma once
// What the upload client (CKM7TFtpClientWinSock) knows about a failed step:
// the text of its two diagnostic lines and what the failure means for the
// control connection. Used by the client's own code only.
#include <cstring>
#include <string>

#include "delivery/FtpConnection.h"

namespace km7t {

struct FtpFailure {
    int sysError = 0;
    int stepNumber = 0;          // 0: the state's number
    std::string what = "error";  // the text of the first diagnostic line
    std::string reason;          // the second line
    // The control connection can no longer be trusted to be in step with
    // the server (a reply was not read, or the connection broke).
    bool controlOutOfStep = false;
    // The wait ended because the stop was requested (the recorder ends).
    bool stopped = false;

    // A failed socket or TLS call, on the control connection or not.
    static FtpFailure Io(const FtpIoResult& r, bool onControl, int timeoutSeconds) {
        FtpFailure f;
        f.sysError = r.sysError;
        f.controlOutOfStep = onControl;
        switch (r.kind) {
        case FtpIoResult::Kind::Ok:
            break;
        case FtpIoResult::Kind::TimedOut:
            f.what = std::string("関数") + r.call + ":timeout";
            f.reason = "no progress within " + std::to_string(timeoutSeconds) + " s";
            break;
        case FtpIoResult::Kind::PeerClosed:
            f.what = std::string("関数") + r.call + ":error";
            f.reason = "the server closed the connection";
            break;
        case FtpIoResult::Kind::SocketError:
            f.what = std::string("関数") + r.call + ":error";
            f.reason = std::strerror(r.sysError);
            break;
        case FtpIoResult::Kind::TlsError:
            f.what = std::string("関数") + r.call + ":error";
            f.reason = r.detail;
            break;
        case FtpIoResult::Kind::Stopped:
            f.what = std::string("関数") + r.call + ":stopped";
            f.reason = "stopped: the recorder is ending";
            f.stopped = true;
            break;
        }
        return f;
    }
    // A failure the server's reply or a check explains.
    static FtpFailure Text(std::string reason) {
        FtpFailure f;
        f.reason = std::move(reason);
        return f;
    }
};

}  // namespace km7t
