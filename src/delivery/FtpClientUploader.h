#pragma once
// The production uploader: the recorder's own socket FTP client.
#include "delivery/CKM7TFtpClientWinSock.h"
#include "delivery/IFtpUploader.h"

namespace km7t {

class FtpClientUploader final : public IFtpUploader {
public:
    int SetServerInfo(std::string_view address, std::string_view userName,
                      std::string_view password, std::uint16_t port, int passive,
                      int timeOutSeconds, std::string_view folder) override {
        return m_client.SetServerInfo(address, userName, password, port, passive,
                                      timeOutSeconds, folder);
    }
    int SetFtps(int ftpsMode, std::string_view caFile) override {
        return m_client.SetFtps(ftpsMode, caFile);
    }
    void SetLog(ILogSink* log) override { m_client.SetLog(log); }
    void SetStopSignal(const StopSignal* stop) override { m_client.SetStopSignal(stop); }
    int Connect() override { return m_client.Connect(); }
    int ChangeDir(std::string_view folder) override { return m_client.ChangeDir(folder); }
    int PutFile(const std::filesystem::path& localPath, std::string_view remoteName) override {
        return m_client.PutFile(localPath, remoteName);
    }
    int Close() override { return m_client.Close(); }
    std::string LastError() const override { return m_client.lastError(); }

    // The factory the mover uses by default.
    static FtpUploaderFactory Factory() {
        return [] { return std::make_unique<FtpClientUploader>(); };
    }

private:
    CKM7TFtpClientWinSock m_client;
};

}  // namespace km7t
