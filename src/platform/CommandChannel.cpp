#include "CommandChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace km7t {

namespace {

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Reads exactly `size` bytes or fails; waits at most `timeoutMs` for each part.
bool ReadFull(int fd, void* data, std::size_t size, int timeoutMs) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        pollfd pfd{fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = ETIMEDOUT;
        if (r <= 0) return false;
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFull(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool IsAllowedCommand(const CommandRecord& r) {
    return r.message == kCommandMessage &&
           (r.lParam == CMD_KM7T_RecStartCMD || r.lParam == CMD_KM7T_RecStopCMD ||
            r.lParam == CMD_KM7T_StopCMD);
}

CommandChannelServer::~CommandChannelServer() { Stop(); }

bool CommandChannelServer::Start(const std::filesystem::path& socketPath, Accept accept,
                                 Refuse refuse, std::string* error) {
    Stop();
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
        return false;
    };
    sockaddr_un addr{};
    if (!FillAddress(socketPath, addr)) {
        errno = ENAMETOOLONG;
        return fail("socket path");
    }
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return fail("socket");
    // A socket file left by a crashed run; the single-instance lock is held,
    // so no live recorder owns it.
    ::unlink(socketPath.c_str());
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(m_listen, 8) != 0) return fail("listen");
    if (::pipe2(m_wake, O_CLOEXEC) != 0) return fail("pipe");
    m_path = socketPath;
    m_accept = std::move(accept);
    m_refuse = std::move(refuse);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CommandChannelServer::Stop() {
    if (m_thread.joinable()) {
        const char c = 'q';
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int& fd : m_wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (m_listen >= 0) {
        ::close(m_listen);
        m_listen = -1;
        ::unlink(m_path.c_str());
    }
}

// Clients are served side by side: each gets kPeerDeadline for its record,
// a slow or silent one holds up nobody else, and at most kMaxPeers are open
// at once (one more is closed at once, as refused).
void CommandChannelServer::Serve() {
    using Clock = std::chrono::steady_clock;
    struct Peer {
        int fd;
        Clock::time_point deadline;
        CommandRecord record;
        std::size_t have;
    };
    std::vector<Peer> peers;
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        int waitMs = -1;
        for (const Peer& p : peers) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.deadline - now);
            const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
        }
        fds.assign({{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
        for (const Peer& p : peers) fds.push_back({p.fd, POLLIN, 0});
        const int r = ::poll(fds.data(), fds.size(), waitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) break;

        // Records as far as they have come; a whole one is answered.
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& p = peers[i];
            const short ev = fds[i + 2].revents;
            bool done = false;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                auto* bytes = reinterpret_cast<char*>(&p.record);
                const ssize_t n = ::recv(p.fd, bytes + p.have, sizeof p.record - p.have, MSG_DONTWAIT);
                if (n > 0) p.have += static_cast<std::size_t>(n);
                if (p.have == sizeof p.record) {
                    AnswerRecord(p.fd, p.record, m_accept, m_refuse);
                    done = true;
                } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    if (m_refuse) m_refuse("不完全なコマンドを拒否しました");
                    done = true;
                }
            }
            if (!done && Clock::now() >= p.deadline) {
                if (m_refuse) m_refuse("不完全なコマンドを拒否しました");
                done = true;
            }
            if (done) {
                ::close(p.fd);
                p.fd = -1;
            }
        }
        std::erase_if(peers, [](const Peer& p) { return p.fd < 0; });

        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        if (peers.size() >= kMaxPeers) {
            if (m_refuse) m_refuse("同時接続数の上限を超えたコマンドを拒否しました");
            ::close(client);
            continue;
        }
        if (!PeerIsThisUser(client, m_refuse)) {
            ::close(client);
            continue;
        }
        peers.push_back(Peer{client, Clock::now() + kPeerDeadline, CommandRecord{}, 0});
    }
    for (const Peer& p : peers) ::close(p.fd);
}

bool PeerIsThisUser(int fd, const CommandChannelServer::Refuse& refuse) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid())
        return true;
    if (refuse) refuse("他ユーザーからのコマンドを拒否しました uid=" + std::to_string(cred.uid));
    const std::int32_t answer = kCommandRefused;
    WriteFull(fd, &answer, sizeof answer);
    return false;
}

void ServeCommandPeer(int fd, const CommandChannelServer::Accept& accept,
                      const CommandChannelServer::Refuse& refuse) {
    if (!PeerIsThisUser(fd, refuse)) return;
    CommandRecord record{};
    if (!ReadFull(fd, &record, sizeof record,
                  static_cast<int>(CommandChannelServer::kPeerDeadline.count()))) {
        if (refuse) refuse("不完全なコマンドを拒否しました");
        return;
    }
    AnswerRecord(fd, record, accept, refuse);
}

void AnswerRecord(int fd, const CommandRecord& record, const CommandChannelServer::Accept& accept,
                  const CommandChannelServer::Refuse& refuse) {
    std::int32_t answer = kCommandRefused;
    if (!IsAllowedCommand(record)) {
        if (refuse)
            refuse("許可されていないコマンドを拒否しました message=" +
                   std::to_string(record.message) + " lParam=" + std::to_string(record.lParam));
    } else if (accept && accept(record)) {
        answer = kCommandAccepted;
    } else if (refuse) {
        refuse("宛先ウィンドウが無いコマンドを拒否しました hwnd=" + std::to_string(record.hwnd));
    }
    WriteFull(fd, &answer, sizeof answer);
}

RateLimitedReporter::RateLimitedReporter(Sink sink, const IClock& clock,
                                         std::chrono::milliseconds interval)
    : m_sink(std::move(sink)), m_interval(interval), m_clock(clock) {}

std::string RateLimitedReporter::Held(std::size_t count) {
    return "（他 " + std::to_string(count) + " 件を省略しました）";
}

void RateLimitedReporter::Report(const std::string& text) {
    std::lock_guard lock(m_mutex);
    const TimePoint now = m_clock.Now();
    if (m_last && now >= *m_last && now - *m_last < m_interval) {
        ++m_held;
        return;
    }
    m_last = now;
    const std::size_t held = std::exchange(m_held, 0);
    m_sink(held == 0 ? text : text + Held(held));
}

void RateLimitedReporter::Flush() {
    std::lock_guard lock(m_mutex);
    if (m_held == 0) return;
    m_sink(Held(std::exchange(m_held, 0)));
}

std::int32_t SendCommand(const std::filesystem::path& socketPath, const CommandRecord& record,
                         int timeoutMs) {
    sockaddr_un addr{};
    if (!FillAddress(socketPath, addr)) return -1000 - ENAMETOOLONG;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1000 - errno;
    std::int32_t answer = 0;
    int rc = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        rc = -1000 - errno;
    else if (!WriteFull(fd, &record, sizeof record) ||
             !ReadFull(fd, &answer, sizeof answer, timeoutMs))
        rc = -1000 - (errno ? errno : EPROTO);
    ::close(fd);
    return rc != 0 ? rc : answer;
}

}  // namespace km7t
