// CKM7TFtpClientWinSock: the upload of one file (see the header for the
// dialogue).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "delivery/CKM7TFtpClientWinSock.h"
#include "delivery/FtpCommands.h"
#include "delivery/FtpFailure.h"

namespace km7t {

namespace {

// Blocks of the file as they go to the data connection; large enough that
// the per-call cost vanishes beside the copy.
constexpr std::size_t kBlockBytes = 256 * 1024;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int CKM7TFtpClientWinSock::PutFile(const std::filesystem::path& localPath,
                                   std::string_view remoteName) {
    m_failedState = FtpState::Stop;
    m_dataSessionReused = false;
    SetState(FtpState::CheckArguments);
    if (!m_control.IsOpen() || !m_controlInStep || !m_data.IsOpen())
        return Fail(Failure::Text("not connected"));
    std::string name;
    if (const ftp::ArgumentCheck c = ftp::PrepareArgument("STOR", remoteName, false, false, name);
        c != ftp::ArgumentCheck::Ok)
        return Fail(Failure::Text(std::string("file name refused: ") + ftp::ToString(c)));

    // The file is opened before the server is asked to create one, so an
    // unreadable file leaves nothing behind on the server.
    SetState(FtpState::OpenLocalFile);
    FileDescriptor file;
    file.fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Failure f = Failure::Text(std::string(file.fd < 0 ? std::strerror(errno) : "not a regular file") +
                                  ": " + ftp::Printable(localPath.string()));
        f.sysError = file.fd < 0 ? errno : EINVAL;
        f.what = "関数open:error";
        return Fail(f);
    }

    Failure f;
    FtpReply reply;
    SetState(FtpState::Type);
    if (!Exchange("TYPE", "I", {200}, reply, f)) return Fail(f);

    SetState(FtpState::Stor);
    // Data goes out only after the server said it is ready for it.
    if (!Exchange("STOR", name, {125, 150}, reply, f)) return Fail(f);

    if (m_data.IsOpen() && m_tls) {
        SetState(FtpState::DataTls);
        const SslSessionPtr session = m_control.Session();
        if (const FtpIoResult r = m_data.StartTls(m_tls.get(), m_address, session.get(), TimeoutMs());
            !r.ok())
            return Fail(Failure::Io(r, false, m_timeoutSeconds));
        m_dataSessionReused = m_data.SessionReused();
        if (m_trace) Trace(m_dataSessionReused ? "data TLS session resumed" : "data TLS session new");
    }

    SetState(FtpState::Transfer);
    if (!SendFile(file.fd, f)) return Fail(f);

    SetState(FtpState::DataClose);
    if (m_data.CloseGracefully(std::min(TimeoutMs(), kCloseNotifyWaitMs)) != 0) {
        f = Failure::Io(FtpIoResult{FtpIoResult::Kind::SocketError, "close", errno, {}}, false,
                        m_timeoutSeconds);
        return Fail(f);
    }

    SetState(FtpState::Final);
    // Only 226 or 250 says the server has the whole file.
    if (!ReadReply(reply, TimeoutMs(), f) || !Expect(reply, {226, 250}, f)) return Fail(f);
    SetState(FtpState::Stop);
    return 0;
}

bool CKM7TFtpClientWinSock::SendFile(int fd, Failure& f) {
    const std::unique_ptr<char[]> block(new char[kBlockBytes]);
    while (true) {
        const ssize_t n = ::read(fd, block.get(), kBlockBytes);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            f = Failure::Io(FtpIoResult{FtpIoResult::Kind::SocketError, "read", errno, {}}, false,
                            m_timeoutSeconds);
            return false;
        }
        const FtpIoResult r =
            m_data.SendAll(std::string_view(block.get(), static_cast<std::size_t>(n)), TimeoutMs());
        if (!r.ok()) {
            f = Failure::Io(r, false, m_timeoutSeconds);
            return false;
        }
    }
}

}  // namespace km7t
