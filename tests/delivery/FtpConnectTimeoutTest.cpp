// Both FTP clients against a server that never answers: FtpTimeOut bounds
// the connect.
//
// The test's thread moves into a network namespace of its own, where
// 10.255.0.0/16 is routed onto the loopback device: the namespace forwards
// nothing, so a SYN to such an address is dropped without an answer and a
// connect waits, as for a server behind a firewall that drops packets. (A
// blackhole route would not do: connect() fails on it at once with EINVAL.)
// Making the namespace needs CAP_SYS_ADMIN; without it the test fails and
// says so. The wait is real time: it is the outside world's time-out, kept
// short (2 s).
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "delivery/CKM7TFtpClient.h"
#include "delivery/CKM7TFtpClientWinSock.h"
#include "platform/MessageBoxService.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSilentServer = "10.255.0.1";
constexpr int kTimeOutSeconds = 2;

// Runs `body` on a thread of its own inside a new network namespace with
// the dropping route. Returns why the namespace could not be made (empty
// when `body` ran).
std::string InNetworkThatDropsPackets(const std::function<void()>& body) {
    std::string failure;
    std::thread thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno) +
                      " (the test needs CAP_SYS_ADMIN, as root)";
            return;
        }
        // Started from this thread, `ip` works in its namespace.
        const int rc = std::system("ip link set lo up && ip route add 10.255.0.0/16 dev lo");
        if (rc != 0) {
            failure = "ip could not route 10.255.0.0/16 onto lo in the namespace (status " +
                      std::to_string(rc) + "; is iproute2 installed?)";
            return;
        }
        body();
    });
    thread.join();
    return failure;
}

TEST(FtpConnectTimeOut, ConnectingToAServerThatDropsPacketsEndsWithinFtpTimeOut) {
    struct Case {
        const char* name;
        // Connects; true when the connect failed as it should.
        std::function<bool()> connect;
    };
    ScriptedMessageBox boxes;
    const Case cases[] = {
        {"upload client",
         [] {
             CKM7TFtpClientWinSock client;
             client.SetServerInfo(kSilentServer, "QVM", "pw", 21, 1, kTimeOutSeconds, "/");
             const int result = client.Connect();
             EXPECT_NE(client.lastError().find("time"), std::string::npos) << client.lastError();
             return result != 0;
         }},
        {"session check client",
         [&boxes] {
             CKM7TFtpClient client({boxes, nullptr});
             client.SetServerInfo(kSilentServer, "QVM", "pw", 21, 1, "/");
             client.SetTimeOut(kTimeOutSeconds);
             const std::size_t before = boxes.shown().size();
             const int result = client.Connect();
             EXPECT_EQ(boxes.shown().size(), before + 1) << "one box says why";
             return result == 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool failed = false;
        std::chrono::steady_clock::duration elapsed{};
        const std::string why = InNetworkThatDropsPackets([&] {
            const auto start = std::chrono::steady_clock::now();
            failed = c.connect();
            elapsed = std::chrono::steady_clock::now() - start;
        });
        ASSERT_TRUE(why.empty()) << why;
        EXPECT_TRUE(failed);
        const auto timeOut = std::chrono::seconds(kTimeOutSeconds);
        // It waited (the packets were dropped, not refused) and gave up in
        // time; the margin is scheduling on a busy machine.
        EXPECT_GE(elapsed, timeOut - 100ms);
        EXPECT_LE(elapsed, timeOut + 750ms);
    }
}

}  // namespace
}  // namespace km7t
