#pragma once
// What the mover needs of an FTP upload client: the five operations of one
// upload, in the order SetServerInfo (with SetFtps, SetLog and
// SetStopSignal), Connect, ChangeDir, PutFile, Close. Each returns 0 on success and a negative value on failure;
// after a failure the client has closed what it opened, so the mover only
// destroys it. The program uses FtpClientUploader (over
// CKM7TFtpClientWinSock); tests use a scripted fake.
//
// One uploader serves one file on one thread (a mover or re-transfer thread).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/LogSink.h"

namespace km7t {

class StopSignal;

class IFtpUploader {
public:
    virtual ~IFtpUploader() = default;
    virtual int SetServerInfo(std::string_view address, std::string_view userName,
                              std::string_view password, std::uint16_t port, int passive,
                              int timeOutSeconds, std::string_view folder) = 0;
    // FtpsMode 0..2 and the extra trusted certificate file (empty: none).
    virtual int SetFtps(int ftpsMode, std::string_view caFile) = 0;
    // The log for what the upload did on the server (null: none).
    virtual void SetLog(ILogSink* log) = 0;
    // The stop request that cuts the upload short (null: none); it outlives
    // the uploader.
    virtual void SetStopSignal(const StopSignal* stop) = 0;
    virtual int Connect() = 0;
    virtual int ChangeDir(std::string_view folder) = 0;
    virtual int PutFile(const std::filesystem::path& localPath, std::string_view remoteName) = 0;
    virtual int Close() = 0;
    // Why the last failing call failed, for the log: the failing call and
    // the server's reply or the system's error, never the password. Empty
    // when nothing failed or the uploader cannot say.
    virtual std::string LastError() const { return {}; }
};

// Makes a fresh uploader for one file; called on the delivering thread.
using FtpUploaderFactory = std::function<std::unique_ptr<IFtpUploader>()>;

}  // namespace km7t
