#pragma once
// The channel through which other programs of the same user send the
// recorder its three commands (start recording, stop recording, end). A Unix
// socket "QVMKM7T.sock" in the user's runtime folder; every connection
// carries one fixed-size record and gets a 4-byte answer.
//
// Only peers running as the same user are heard (the kernel's peer
// credentials), and only the command message with one of the three command
// codes is passed on; anything else is refused and reported to the refusal
// callback (for the log).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/RecorderMessages.h"

namespace km7t {

#pragma pack(push, 4)
struct CommandRecord {
    std::uint32_t hwnd;     // the window named in hWinReturn
    std::uint32_t message;  // WM_APP+200
    std::uint64_t wParam;   // carries nothing
    std::int64_t lParam;    // the command code
};
#pragma pack(pop)
static_assert(sizeof(CommandRecord) == 24);

constexpr std::uint32_t kCommandMessage = WM_KM7T_COMMAND;

// Answers on the wire.
constexpr std::int32_t kCommandAccepted = 0;
constexpr std::int32_t kCommandRefused = -1;

class CommandChannelServer {
public:
    // Called on the channel's own thread with an accepted record; the
    // callback posts it on (it must not block). Returns false when the
    // window is unknown, which the peer then hears as a refusal.
    using Accept = std::function<bool(const CommandRecord&)>;
    // Called on the channel's thread with a reason text for a refused peer.
    using Refuse = std::function<void(const std::string&)>;

    CommandChannelServer() = default;
    ~CommandChannelServer();
    CommandChannelServer(const CommandChannelServer&) = delete;
    CommandChannelServer& operator=(const CommandChannelServer&) = delete;

    // Binds the socket (replacing a leftover socket file) and starts serving.
    // False with `error` set when it cannot.
    bool Start(const std::filesystem::path& socketPath, Accept accept, Refuse refuse,
               std::string* error = nullptr);
    // Stops serving and removes the socket file.
    void Stop();

    static constexpr const char* kFileName = "QVMKM7T.sock";
    // Time a peer has for its whole record, and the most peers served at once.
    static constexpr std::chrono::milliseconds kPeerDeadline{1000};
    static constexpr std::size_t kMaxPeers = 16;

private:
    void Serve();

    std::filesystem::path m_path;
    Accept m_accept;
    Refuse m_refuse;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// True when the peer on `fd` runs as this user; otherwise the refusal is
// reported and answered.
bool PeerIsThisUser(int fd, const CommandChannelServer::Refuse& refuse);
// Answers a whole record: an allowed command goes to `accept`, anything else
// is reported to `refuse`; then the 4-byte answer is written.
void AnswerRecord(int fd, const CommandRecord& record, const CommandChannelServer::Accept& accept,
                  const CommandChannelServer::Refuse& refuse);
// One peer heard to the end on a blocking `fd` (the user check, the record
// within kPeerDeadline, the answer), as the channel hears each of its peers;
// leaves `fd` open. For the fuzzer.
void ServeCommandPeer(int fd, const CommandChannelServer::Accept& accept,
                      const CommandChannelServer::Refuse& refuse);

// Passes reports on at most once per interval (a flood of refused peers must
// not flood the log): the reports in between are counted, and the count is
// added to the next report passed on, or said by Flush. Thread-safe.
class RateLimitedReporter {
public:
    using Sink = std::function<void(const std::string&)>;

    // A clock set back (a time correction) ends the current interval.
    RateLimitedReporter(Sink sink, const IClock& clock,
                        std::chrono::milliseconds interval = std::chrono::seconds(1));
    void Report(const std::string& text);
    // Says how many reports were held back since the last one passed on.
    void Flush();

private:
    static std::string Held(std::size_t count);

    Sink m_sink;
    std::chrono::milliseconds m_interval;
    const IClock& m_clock;
    std::mutex m_mutex;
    std::optional<TimePoint> m_last;
    std::size_t m_held = 0;
};

// Client side: sends one record and returns the answer, or a negative errno
// style value (-1000 - errno) when the recorder cannot be reached
// (-1000 - ETIMEDOUT: no answer within `timeoutMs`).
std::int32_t SendCommand(const std::filesystem::path& socketPath, const CommandRecord& record,
                         int timeoutMs = 3000);

// True when `r` is one of the three commands the channel passes on.
bool IsAllowedCommand(const CommandRecord& r);

}  // namespace km7t
