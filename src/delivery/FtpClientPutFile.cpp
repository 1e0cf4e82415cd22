// CKM7TFtpClientWinSock: the upload of one file. The file goes to the server
// under a temporary name and is renamed to its final name once the server
// has all of it; whatever fails after the server began a file, that file is
// removed again (see the header for the dialogue).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "delivery/CKM7TFtpClientWinSock.h"
#include "delivery/FtpCommands.h"
#include "delivery/FtpFailure.h"
#include "delivery/StopSignal.h"

namespace km7t {

namespace {

// Blocks of the file as they go to the data connection; large enough that
// the per-call cost vanishes beside the copy.
constexpr std::size_t kBlockBytes = 256 * 1024;
// The final reply a failed upload still owes: read only to get the control
// connection back in step for the DELE, so not waited for long.
constexpr int kOwedReplyWaitMs = 2000;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool IsPermanentRefusal(const FtpReply& reply) { return reply.code >= 500 && reply.code <= 599; }

}  // namespace

int CKM7TFtpClientWinSock::PutFile(const std::filesystem::path& localPath,
                                   std::string_view remoteName) {
    m_failedState = FtpState::Stop;
    m_dataSessionReused = false;
    SetState(FtpState::CheckArguments);
    if (!m_control.IsOpen() || !m_controlInStep || !m_data.IsOpen())
        return Fail(Failure::Text("not connected"));
    std::string finalName;
    std::string partialName;
    if (const ftp::ArgumentCheck c = ftp::PrepareArgument("STOR", remoteName, false, false, finalName);
        c != ftp::ArgumentCheck::Ok)
        return Fail(Failure::Text(std::string("file name refused: ") + ftp::ToString(c)));
    if (const ftp::ArgumentCheck c = ftp::PrepareArgument(
            "STOR", ftp::PartialUploadName(remoteName), false, false, partialName);
        c != ftp::ArgumentCheck::Ok)
        return Fail(Failure::Text(std::string("temporary file name refused: ") + ftp::ToString(c)));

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

    if (!m_renameRefused) {
        if (!StoreFile(file.fd, partialName, f)) return Fail(f);
        const Rename renamed = RenameIntoPlace(partialName, finalName, f);
        if (renamed == Rename::Failed) return Fail(f);
        if (renamed == Rename::Done) {
            m_partialName.clear();
            SetState(FtpState::Stop);
            return 0;
        }
        // As the upload went before renaming was tried: straight to the
        // final name, which STOR replaces.
        m_renameRefused = true;
        Log("FTPサーバーが名前の変更に対応していないため、最終名で直接転送します。" +
                std::string(remoteName),
            0);
        DeletePartial();
        if (::lseek(file.fd, 0, SEEK_SET) != 0) {
            f = Failure::Io(FtpIoResult{FtpIoResult::Kind::SocketError, "lseek", errno, {}}, false,
                            m_timeoutSeconds);
            return Fail(f);
        }
        if (!OpenPassiveData(f)) return Fail(f);
    }
    if (!StoreFile(file.fd, finalName, f)) return Fail(f);
    m_partialName.clear();
    SetState(FtpState::Stop);
    return 0;
}

bool CKM7TFtpClientWinSock::StoreFile(int fd, const std::string& name, Failure& f) {
    FtpReply reply;
    SetState(FtpState::Stor);
    // Data goes out only after the server said it is ready for it.
    if (!Exchange("STOR", name, {125, 150}, reply, f)) return false;
    // From here on the server may hold (part of) a file of that name.
    m_partialName = name;
    m_finalPending = true;

    if (m_data.IsOpen() && m_tls) {
        SetState(FtpState::DataTls);
        const SslSessionPtr session = m_control.Session();
        if (const FtpIoResult r = m_data.StartTls(m_tls.get(), m_address, session.get(), TimeoutMs());
            !r.ok()) {
            f = Failure::Io(r, false, m_timeoutSeconds);
            return false;
        }
        m_dataSessionReused = m_data.SessionReused();
        if (m_trace) Trace(m_dataSessionReused ? "data TLS session resumed" : "data TLS session new");
    }

    SetState(FtpState::Transfer);
    if (!SendFile(fd, f)) return false;

    SetState(FtpState::DataClose);
    // The data connection is only half closed until the final reply: the
    // kernel may still hold much of the file that a slow server has yet to
    // take, and a failure or a stop meanwhile resets it (see DiscardPartial)
    // instead of letting the server complete the file.
    if (m_data.FinishSending(std::min(TimeoutMs(), kCloseNotifyWaitMs)) != 0) {
        f = Failure::Io(FtpIoResult{FtpIoResult::Kind::SocketError, "close", errno, {}}, false,
                        m_timeoutSeconds);
        return false;
    }

    SetState(FtpState::Final);
    if (!ReadReply(reply, TimeoutMs(), f)) return false;
    m_finalPending = false;
    m_data.Drop();
    // Only 226 or 250 says the server has the whole file.
    return Expect(reply, {226, 250}, f);
}

bool CKM7TFtpClientWinSock::SendFile(int fd, Failure& f) {
    const std::unique_ptr<char[]> block(new char[kBlockBytes]);
    while (true) {
        // A data connection that always takes more never waits, so the stop
        // is also looked at between blocks.
        if (m_stop != nullptr && m_stop->Requested()) {
            f = Failure::Io(FtpIoResult{FtpIoResult::Kind::Stopped, "send", 0, {}}, false,
                            m_timeoutSeconds);
            return false;
        }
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

CKM7TFtpClientWinSock::Rename CKM7TFtpClientWinSock::RenameIntoPlace(
    const std::string& partialName, const std::string& finalName, Failure& f) {
    // A permanent refusal (5xx) means the server will not rename; anything
    // else that is not the expected reply fails the upload.
    for (bool olderFileDeleted = false;; olderFileDeleted = true) {
        FtpReply reply;
        SetState(FtpState::Rnfr);
        if (!SendCommand("RNFR", partialName, f) || !ReadReply(reply, TimeoutMs(), f))
            return Rename::Failed;
        if (reply.code != 350) {
            if (IsPermanentRefusal(reply)) break;
            Expect(reply, {350}, f);
            return Rename::Failed;
        }
        SetState(FtpState::Rnto);
        if (!SendCommand("RNTO", finalName, f) || !ReadReply(reply, TimeoutMs(), f))
            return Rename::Failed;
        if (reply.code == 250) return Rename::Done;
        if (!IsPermanentRefusal(reply)) {
            Expect(reply, {250}, f);
            return Rename::Failed;
        }
        // Servers that do not rename over an existing file (those on Windows
        // among them) answer 550 or 553: the older file goes first, as STOR
        // replaced it. When there was none to delete, the refusal had
        // another cause.
        if (olderFileDeleted || (reply.code != 550 && reply.code != 553)) break;
        SetState(FtpState::DeleteOlder);
        if (!SendCommand("DELE", finalName, f) || !ReadReply(reply, TimeoutMs(), f))
            return Rename::Failed;
        if (reply.code != 250) break;
    }
    if (m_trace) Trace("the server does not rename");
    return Rename::Refused;
}

void CKM7TFtpClientWinSock::DiscardPartial(const Failure& cause) {
    if (m_partialName.empty()) return;
    // A reset, so that the server cannot take what it received as complete.
    m_data.Abort();
    // A wait the stop cut short read nothing wrong: the reply it waited for
    // is still owed and still read here, within the tidying up's time.
    if (m_finalPending && (!cause.controlOutOfStep || cause.stopped) && m_control.IsOpen()) {
        // Whatever the reply says, the upload has failed; it only has to be
        // read before the next command.
        SetState(FtpState::Final);
        FtpReply reply;
        Failure ignored;
        if (!ReadReply(reply, std::min(TimeoutMs(), kOwedReplyWaitMs), ignored))
            m_controlInStep = false;  // the reply is still owed: no DELE now
    }
    m_finalPending = false;
    DeletePartial();
}

void CKM7TFtpClientWinSock::DeletePartial() {
    const std::string name = std::exchange(m_partialName, {});
    if (name.empty()) return;
    std::string why = "the control connection is not in step";
    if (m_control.IsOpen() && m_controlInStep) {
        SetState(FtpState::DeletePartial);
        Failure f;
        FtpReply reply;
        if (Exchange("DELE", name, {250}, reply, f)) {
            Log("FTPサーバー上の転送途中のファイルを削除しました。" + name, 0);
            return;
        }
        why = f.reason;
    }
    Log("FTPサーバー上の転送途中のファイルを削除できませんでした。" + name + " " + why, -1);
}

}  // namespace km7t
