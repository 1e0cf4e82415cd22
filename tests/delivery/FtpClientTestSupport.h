#pragma once
// Helpers of the upload client's tests: one upload as the mover runs it,
// against a tools/ftp-test-server on loopback, and what came of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "delivery/CKM7TFtpClientWinSock.h"
#include "support/FtpTestServer.h"

namespace km7t::test {

// Binary content with every byte value and CR LF pairs, so that a text-mode
// transfer or a lost block shows.
inline std::string SampleBytes(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
        if (i % 1000 == 0) s[i] = '\r';
        if (i % 1000 == 1) s[i] = '\n';
    }
    return s;
}

enum class Op { None, Connect, ChangeDir, PutFile, Close };

inline const char* ToString(Op op) {
    switch (op) {
    case Op::None: return "none";
    case Op::Connect: return "Connect";
    case Op::ChangeDir: return "ChangeDir";
    case Op::PutFile: return "PutFile";
    case Op::Close: return "Close";
    }
    return "?";
}

// One upload as the mover runs it.
struct UploadRequest {
    std::string user;
    std::string password;
    std::string folder = "/in";  // given to SetServerInfo and to ChangeDir
    std::filesystem::path localFile;
    std::string remoteName = "rec.wav";
    int timeoutSeconds = 2;
    int ftpsMode = 0;
    std::string caFile;
    std::uint16_t port = 0;
    std::string address = "127.0.0.1";
    ILogSink* log = nullptr;
    const StopSignal* stop = nullptr;
};

struct UploadOutcome {
    Op failed = Op::None;
    FtpState failedState = FtpState::Stop;
    bool controlOpenAfter = true;  // after the failing step (or after Close)
    bool dataOpenAfter = true;
    bool dataSessionReused = false;
    double seconds = 0;
};

inline UploadRequest RequestFor(const FtpTestServer& server, const std::filesystem::path& file) {
    UploadRequest r;
    r.user = server.user();
    r.password = server.password();
    r.localFile = file;
    r.port = server.port();
    return r;
}

inline UploadOutcome Upload(const UploadRequest& r) {
    UploadOutcome o;
    const auto start = std::chrono::steady_clock::now();
    CKM7TFtpClientWinSock client;
    client.SetServerInfo(r.address, r.user, r.password, r.port, 0, r.timeoutSeconds, r.folder);
    client.SetFtps(r.ftpsMode, r.caFile);
    client.SetLog(r.log);
    client.SetStopSignal(r.stop);
    if (client.Connect() != 0)
        o.failed = Op::Connect;
    else if (client.ChangeDir(r.folder) != 0)
        o.failed = Op::ChangeDir;
    else if (client.PutFile(r.localFile, r.remoteName) != 0)
        o.failed = Op::PutFile;
    else
        o.dataSessionReused = client.DataSessionReused();
    if (o.failed == Op::None && client.Close() != 0) o.failed = Op::Close;
    o.failedState = client.FailedState();
    o.controlOpenAfter = client.HasControlConnection();
    o.dataOpenAfter = client.HasDataConnection();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

inline bool HasCommand(const FtpTestServer& server, const std::string& prefix) {
    for (const std::string& c : server.commands())
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}

// The names in a folder of the server, sorted.
inline std::vector<std::string> StoredNames(const FtpTestServer& server,
                                            const std::filesystem::path& relative) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.root() / relative))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace km7t::test
