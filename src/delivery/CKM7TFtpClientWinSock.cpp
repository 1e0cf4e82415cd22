#include "CKM7TFtpClientWinSock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "delivery/FtpCommands.h"
#include "delivery/FtpServerAddress.h"
#include "delivery/FtpFailure.h"
#include "delivery/StopSignal.h"

namespace km7t {

namespace {

constexpr const char* kUnit = "KM7TFtpClientWinSock";
// The reply to QUIT does not decide anything: it is waited for briefly (as
// the peer's close_notify is, kCloseNotifyWaitMs).
constexpr int kQuitWaitMs = 2000;

std::atomic<int> g_lastSocketError{0};

int Millis(std::chrono::steady_clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string ExpectedCodes(std::initializer_list<int> codes) {
    std::string s;
    for (const int c : codes) {
        if (!s.empty()) s += '/';
        s += std::to_string(c);
    }
    return s;
}

}  // namespace

CKM7TFtpClientWinSock::CKM7TFtpClientWinSock() {
    const char* trace = std::getenv("KM7T_FTP_TRACE");
    m_trace = trace != nullptr && *trace != '\0';
}

CKM7TFtpClientWinSock::~CKM7TFtpClientWinSock() {
    CloseAll(true);
    OPENSSL_cleanse(m_password.data(), m_password.size());
}

int CKM7TFtpClientWinSock::LastSocketError() { return g_lastSocketError.load(); }

int CKM7TFtpClientWinSock::SetServerInfo(std::string_view address, std::string_view userName,
                                         std::string_view password, std::uint16_t port,
                                         int passive, int timeOutSeconds,
                                         std::string_view folder) {
    m_address.assign(address);
    m_userName.assign(userName);
    OPENSSL_cleanse(m_password.data(), m_password.size());
    m_password.assign(password);
    m_port = port;
    m_passive = passive;
    // 0 would mean "wait for ever" to the sockets; every wait here ends.
    m_timeoutSeconds = ftp::EffectiveTimeoutSeconds(timeOutSeconds);
    m_folder.assign(folder);
    return 0;
}

int CKM7TFtpClientWinSock::SetFtps(int ftpsMode, std::string_view caFile) {
    m_ftpsMode = ftpsMode;
    m_caFile.assign(caFile);
    return ftpsMode >= 0 && ftpsMode <= 2 ? 0 : -1;
}

void CKM7TFtpClientWinSock::SetStopSignal(const StopSignal* stop) {
    m_stop = stop;
    m_control.SetStopSignal(stop);
    m_data.SetStopSignal(stop);
}

int CKM7TFtpClientWinSock::TimeoutMs() const {
    const int configured = m_timeoutSeconds * 1000;
    if (!m_waitLimit) return configured;
    return std::clamp(Millis(*m_waitLimit - std::chrono::steady_clock::now()), 0, configured);
}

void CKM7TFtpClientWinSock::SetState(FtpState next) {
    if (m_trace && next != m_state)
        Trace(std::string("state ") + ToString(m_state) + " -> " + ToString(next));
    m_state = next;
}

void CKM7TFtpClientWinSock::Trace(const std::string& line) const {
    const std::string text = std::string(kUnit) + " " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void CKM7TFtpClientWinSock::Log(const std::string& text, std::int32_t number) const {
    if (m_log != nullptr) m_log->WriteLog(text, number);
    if (m_trace) Trace("log: " + ftp::Printable(text, 400));
}

int CKM7TFtpClientWinSock::Fail(const Failure& f) {
    m_failedState = m_state;
    g_lastSocketError.store(f.sysError);
    const int step = f.stepNumber != 0 ? f.stepNumber : StepNumber(m_state);
    // One write, so lines of clients on other threads do not interleave.
    const std::string text = std::string(kUnit) + " " + std::to_string(step) + "行:error code " +
                             std::to_string(f.sysError) + " " + f.what + "\n" + f.reason + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    m_lastError = f.what + " " + f.reason;
    // A server may echo what it was sent; the log never holds the password.
    for (std::size_t at; !m_password.empty() &&
                         (at = m_lastError.find(m_password)) != std::string::npos;)
        m_lastError.replace(at, m_password.size(), "****");
    // A stopped wait (the recorder ends) broke nothing: control commands
    // are far smaller than a socket buffer, so the stop only ever cuts a
    // wait for a reply, which is still read while tidying up.
    if (f.controlOutOfStep && !f.stopped) m_controlInStep = false;
    if (f.stopped || (m_stop != nullptr && m_stop->Requested())) {
        // The recorder is ending: the stop no longer cuts the waits of the
        // tidying up, which gets a short time of its own instead.
        m_waitLimit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopCleanupMs);
        m_control.SetStopSignal(nullptr);
        m_data.SetStopSignal(nullptr);
    }
    DiscardPartial(f);
    CloseAll(true);
    SetState(FtpState::Stop);
    return -1;
}

int CKM7TFtpClientWinSock::CloseAll(bool quitFirst) {
    // A data connection still open here did not carry a whole file: it is
    // reset so that the server cannot take what it received as complete.
    m_data.Abort();
    if (!m_control.IsOpen()) return 0;
    if (quitFirst && m_controlInStep) {
        // Its reply does not change the outcome of the upload.
        SetState(FtpState::Quit);
        Failure ignored;
        FtpReply reply;
        if (SendCommand("QUIT", "", ignored))
            ReadReply(reply, std::min(TimeoutMs(), kQuitWaitMs), ignored);
    }
    int result = 0;
    if (m_controlInStep)
        result = m_control.CloseGracefully(std::min(TimeoutMs(), kCloseNotifyWaitMs));
    else
        m_control.Drop();
    m_controlInStep = false;
    m_reader.Reset();
    return result;
}

bool CKM7TFtpClientWinSock::SendCommand(std::string_view verb, std::string_view arg,
                                        Failure& failure) {
    if (m_trace) {
        const std::string shown = verb == "PASS" ? "****" : ftp::Printable(arg);
        Trace("> " + std::string(verb) + (arg.empty() ? "" : " " + shown));
    }
    std::string line = ftp::FormatCommand(verb, arg);
    // Until its reply is read the dialogue is not in step.
    m_controlInStep = false;
    const FtpIoResult r = m_control.SendAll(line, TimeoutMs());
    OPENSSL_cleanse(line.data(), line.size());  // it may hold the password
    if (!r.ok()) {
        failure = Failure::Io(r, true, m_timeoutSeconds);
        return false;
    }
    return true;
}

bool CKM7TFtpClientWinSock::ReadReply(FtpReply& reply, int timeoutMs, Failure& failure) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const FtpReplyReader::Status s = m_reader.Next(reply);
        if (s == FtpReplyReader::Status::Complete) {
            if (m_trace) Trace("< " + ftp::Printable(reply.text, 400));
            m_controlInStep = !reply.IsPreliminary();
            return true;
        }
        if (s != FtpReplyReader::Status::NeedMore) {
            failure = Failure::Text(ToString(s));
            failure.controlOutOfStep = true;
            return false;
        }
        const int left = Millis(deadline - std::chrono::steady_clock::now());
        std::string bytes;
        const FtpIoResult r =
            left > 0 ? m_control.Receive(bytes, 16 * 1024, left) : FtpIoResult{
                                                                     FtpIoResult::Kind::TimedOut,
                                                                     "recv", ETIMEDOUT, {}};
        if (!r.ok()) {
            failure = Failure::Io(r, true, m_timeoutSeconds);
            return false;
        }
        m_reader.Feed(bytes);
    }
}

bool CKM7TFtpClientWinSock::Expect(const FtpReply& reply, std::initializer_list<int> accepted,
                                   Failure& failure) {
    if (std::find(accepted.begin(), accepted.end(), reply.code) != accepted.end()) return true;
    failure = Failure::Text("reply \"" + ftp::Printable(reply.FirstLine()) + "\", expected " +
                            ExpectedCodes(accepted));
    return false;
}

bool CKM7TFtpClientWinSock::Exchange(std::string_view verb, std::string_view arg,
                                     std::initializer_list<int> accepted, FtpReply& reply,
                                     Failure& failure) {
    return SendCommand(verb, arg, failure) && ReadReply(reply, TimeoutMs(), failure) &&
           Expect(reply, accepted, failure);
}

bool CKM7TFtpClientWinSock::Login(Failure& f) {
    std::string user;
    std::string pass;
    // Checked in Connect before anything was sent; converted again here.
    ftp::PrepareArgument("USER", m_userName, true, false, user);
    ftp::PrepareArgument("PASS", m_password, true, true, pass);
    FtpReply reply;
    SetState(FtpState::User);
    // 230 straight away: the account needs no password (RFC 959 allows it).
    if (!Exchange("USER", user, {331, 230}, reply, f)) return false;
    if (reply.code == 331) {
        SetState(FtpState::Pass);
        // 202: the password was superfluous, the login stands.
        const bool ok = Exchange("PASS", pass, {230, 202}, reply, f);
        OPENSSL_cleanse(pass.data(), pass.size());
        if (!ok) return false;
    }
    return true;
}

bool CKM7TFtpClientWinSock::OpenDataConnection(std::uint16_t port, Failure& f) {
    // The address of the 227 reply is not used: a server (or whoever
    // rewrote the reply) could send the file to any host. The data goes to
    // the peer of the control connection.
    sockaddr_in to{};
    if (!m_control.PeerAddress(to)) {
        f = Failure::Io(FtpIoResult{FtpIoResult::Kind::SocketError, "getpeername", errno, {}},
                        false, m_timeoutSeconds);
        return false;
    }
    to.sin_port = htons(port);
    const FtpIoResult r = m_data.Connect(to, TimeoutMs());
    if (!r.ok()) {
        f = Failure::Io(r, false, m_timeoutSeconds);
        if (std::strcmp(r.call, "socket") == 0) f.stepNumber = 215;
        return false;
    }
    return true;
}

bool CKM7TFtpClientWinSock::OpenPassiveData(Failure& f) {
    SetState(FtpState::Pasv);
    FtpReply reply;
    if (!Exchange("PASV", "", {227}, reply, f)) return false;
    const std::optional<std::uint16_t> port = ftp::ParsePasvPort(reply.text);
    if (!port) {
        f = Failure::Text("no port in \"" + ftp::Printable(reply.FirstLine()) + "\"");
        return false;
    }
    SetState(FtpState::DataConnect);
    return OpenDataConnection(*port, f);
}

int CKM7TFtpClientWinSock::Connect() {
    CloseAll(true);
    m_failedState = FtpState::Stop;
    m_dataSessionReused = false;
    m_waitLimit.reset();
    m_partialName.clear();
    m_finalPending = false;
    m_renameRefused = false;
    // A stop handled before let go of the signal on the connections.
    SetStopSignal(m_stop);
    Failure f;

    // Every text is checked before the first byte goes out.
    SetState(FtpState::CheckArguments);
    std::string unused;
    const struct {
        const char* what;
        ftp::ArgumentCheck check;
    } checks[] = {
        {"user name", ftp::PrepareArgument("USER", m_userName, true, false, unused)},
        {"password", ftp::PrepareArgument("PASS", m_password, true, true, unused)},
        {"folder", ftp::CheckText(m_folder)},
        {"server address", ftp::CheckText(m_address)},
    };
    OPENSSL_cleanse(unused.data(), unused.size());
    for (const auto& c : checks) {
        if (c.check != ftp::ArgumentCheck::Ok)
            return Fail(Failure::Text(std::string(c.what) + " refused: " + ftp::ToString(c.check)));
    }
    if (!IsServerAddressSet(m_address))
        return Fail(Failure::Text(std::string(kFtpServerAddressNotSet) + " (" +
                                  ftp::Printable(m_address) + ")"));
    if (m_ftpsMode < 0 || m_ftpsMode > 2)
        return Fail(Failure::Text("FtpsMode " + std::to_string(m_ftpsMode) + " unknown"));
    m_tls.reset();
    if (m_ftpsMode != 0) {
        std::string error;
        m_tls = MakeFtpTlsContext(m_caFile, error);
        if (!m_tls) return Fail(Failure::Text(error));
    }

    SetState(FtpState::Resolve);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_address.c_str(), &to.sin_addr) != 1) {
        // A host name: the system resolver, bounded by its own time-outs.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(m_address.c_str(), nullptr, &hints, &found);
        if (rc != 0 || found == nullptr) {
            Failure lf = Failure::Text(std::string(gai_strerror(rc)) + ": " +
                                       ftp::Printable(m_address));
            lf.what = "関数getaddrinfo:error";
            return Fail(lf);
        }
        to.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }

    SetState(FtpState::TcpConnect);
    if (const FtpIoResult r = m_control.Connect(to, TimeoutMs()); !r.ok()) {
        f = Failure::Io(r, true, m_timeoutSeconds);
        if (std::strcmp(r.call, "socket") == 0) f.stepNumber = 92;
        return Fail(f);
    }
    m_reader.Reset();
    m_controlInStep = false;

    if (m_ftpsMode == 2) {
        SetState(FtpState::ImplicitTls);
        if (const FtpIoResult r = m_control.StartTls(m_tls.get(), m_address, nullptr, TimeoutMs());
            !r.ok())
            return Fail(Failure::Io(r, true, m_timeoutSeconds));
    }

    SetState(FtpState::Greeting);
    FtpReply reply;
    if (!ReadReply(reply, TimeoutMs(), f)) return Fail(f);
    // 120: "ready in a moment"; the 220 follows.
    if (reply.code == 120 && !ReadReply(reply, TimeoutMs(), f)) return Fail(f);
    if (!Expect(reply, {220}, f)) return Fail(f);

    if (m_ftpsMode == 1) {
        SetState(FtpState::AuthTls);
        // A refusal ends the upload: the operator asked for encryption.
        if (!Exchange("AUTH", "TLS", {234}, reply, f)) return Fail(f);
        // Bytes after the 234 were sent in the clear but would be read as if
        // they came through TLS (a known injection): refused.
        if (m_reader.Buffered() != 0) {
            f = Failure::Text("bytes after the AUTH TLS reply");
            f.controlOutOfStep = true;
            return Fail(f);
        }
        SetState(FtpState::ControlTls);
        if (const FtpIoResult r = m_control.StartTls(m_tls.get(), m_address, nullptr, TimeoutMs());
            !r.ok())
            return Fail(Failure::Io(r, true, m_timeoutSeconds));
    }

    if (!Login(f)) return Fail(f);

    if (m_ftpsMode != 0) {
        SetState(FtpState::Pbsz);
        if (!Exchange("PBSZ", "0", {200}, reply, f)) return Fail(f);
        SetState(FtpState::Prot);
        if (!Exchange("PROT", "P", {200}, reply, f)) return Fail(f);
    }

    SetState(FtpState::CwdHome);
    if (!Exchange("CWD", "./", {250}, reply, f)) return Fail(f);

    if (!OpenPassiveData(f)) return Fail(f);

    SetState(FtpState::Stop);
    return 0;
}

int CKM7TFtpClientWinSock::ChangeDir(std::string_view folder) {
    m_failedState = FtpState::Stop;
    SetState(FtpState::CheckArguments);
    if (!m_control.IsOpen() || !m_controlInStep) return Fail(Failure::Text("not connected"));
    std::string arg;
    if (const ftp::ArgumentCheck c = ftp::PrepareArgument("CWD", folder, true, false, arg);
        c != ftp::ArgumentCheck::Ok)
        return Fail(Failure::Text(std::string("folder refused: ") + ftp::ToString(c)));

    SetState(FtpState::Cwd);
    Failure f;
    FtpReply reply;
    if (!Exchange("CWD", arg, {250}, reply, f)) return Fail(f);
    SetState(FtpState::Stop);
    return 0;
}

int CKM7TFtpClientWinSock::Close() {
    const int result = CloseAll(true);
    SetState(FtpState::Stop);
    return result;
}

}  // namespace km7t
