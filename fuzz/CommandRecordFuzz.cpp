// The command socket on any bytes a peer of the same user sends: the peer
// hears "accepted" exactly when the first record is one of the three
// commands, "refused" for any other full record, and nothing (the connection
// closes) when the record is cut short. Bytes after the record are ignored.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "FuzzSupport.h"
#include "platform/CommandChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace km7t;
    if (size > 4096) return 0;  // the socket buffer takes it whole without a reader
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    if (size > 0 && ::send(fds[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        std::abort();
    ::shutdown(fds[1], SHUT_WR);

    int accepted = 0, refused = 0;
    CommandRecord seen{};
    ServeCommandPeer(
        fds[0],
        [&](const CommandRecord& r) {
            ++accepted;
            seen = r;
            return true;
        },
        [&](const std::string& why) {
            ++refused;
            FUZZ_CHECK(!why.empty());
        });
    ::close(fds[0]);

    std::int32_t answer = 1;
    const ssize_t n = ::recv(fds[1], &answer, sizeof answer, MSG_WAITALL);
    ::close(fds[1]);

    if (size < sizeof(CommandRecord)) {
        FUZZ_CHECK(n == 0 && accepted == 0 && refused == 1);
        return 0;
    }
    CommandRecord sent;
    std::memcpy(&sent, data, sizeof sent);
    FUZZ_CHECK(n == static_cast<ssize_t>(sizeof answer));
    if (IsAllowedCommand(sent)) {
        FUZZ_CHECK(accepted == 1 && refused == 0 && answer == kCommandAccepted);
        FUZZ_CHECK(std::memcmp(&seen, &sent, sizeof sent) == 0);
    } else {
        FUZZ_CHECK(accepted == 0 && refused == 1 && answer == kCommandRefused);
    }
    return 0;
}
