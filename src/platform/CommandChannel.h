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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

private:
    void Serve();

    std::filesystem::path m_path;
    Accept m_accept;
    Refuse m_refuse;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

// Hears one connected peer on `fd`: checks its user, reads one record (a
// silent peer is given up after a second), passes an allowed command to
// `accept`, reports anything else to `refuse` and writes the 4-byte answer.
// Leaves `fd` open. Runs on the channel's thread; exposed for the fuzzer.
void ServeCommandPeer(int fd, const CommandChannelServer::Accept& accept,
                      const CommandChannelServer::Refuse& refuse);

// Client side: sends one record and returns the answer, or a negative errno
// style value (-1000 - errno) when the recorder cannot be reached.
std::int32_t SendCommand(const std::filesystem::path& socketPath, const CommandRecord& record,
                         int timeoutMs = 3000);

// True when `r` is one of the three commands the channel passes on.
bool IsAllowedCommand(const CommandRecord& r);

}  // namespace km7t
