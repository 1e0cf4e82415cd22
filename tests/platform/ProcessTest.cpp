/*
 * Runs the instance lock, the disk space query, the command socket and the rate-limited reporter,
 * the first three against real files, processes and sockets. The CommandChannelTest fixture starts
 * a server whose callbacks append to two lists, and its tests send records, then compare the
 * answers with those lists. One mutex guards both lists. The accepting callback's result decides
 * the answer, so a test must not hold the mutex while it waits for SendCommand.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/CommandChannel.h"
#include "platform/DiskSpace.h"
#include "platform/InstanceLock.h"

namespace km7t {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    test::TempDir dir;
    const auto file = dir / InstanceLock::kFileName;
    InstanceLock first;
    ASSERT_EQ(first.Acquire(file), InstanceLock::kAcquired);
    // flock belongs to the open file: a second open in the same process is a
    // fair stand-in for a second process.
    InstanceLock second;
    EXPECT_EQ(second.Acquire(file), InstanceLock::kAlreadyRunning);
    // And a real second process is refused too.
    const pid_t pid = ::fork();
    // The child reports through its exit code alone. It leaves by _exit so that the destructors it
    // inherited, such as the one of the temporary folder, do not run twice.
    if (pid == 0) {
        InstanceLock child;
        ::_exit(child.Acquire(file) == InstanceLock::kAlreadyRunning ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.Release();
    // An object that was refused can try again; the refusal leaves it usable.
    EXPECT_EQ(second.Acquire(file), InstanceLock::kAcquired);
    // A lock file that cannot be opened is told apart from a lock that is held.
    EXPECT_EQ(InstanceLock().Acquire(dir / "missing" / "x.lock"), InstanceLock::kFailed);
}

TEST(DiskSpace, FreeBytesOfAnExistingFolderOnly) {
    test::TempDir dir;
    const auto free = FreeDiskBytes(dir.path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(FreeDiskBytes(dir / "missing").has_value());
}

class CommandChannelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from dir, so dir has to be declared before it.
    std::filesystem::path socket = dir / CommandChannelServer::kFileName;
    CommandChannelServer server;
    std::mutex mutex;
    std::vector<CommandRecord> accepted;
    std::vector<std::string> refused;
    // What the accepting callback returns: false turns a well-formed command into a refusal.
    bool windowKnown = true;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Start(
            socket,
            [this](const CommandRecord& r) {
                std::lock_guard lock(mutex);
                accepted.push_back(r);
                return windowKnown;
            },
            [this](const std::string& why) {
                std::lock_guard lock(mutex);
                refused.push_back(why);
            },
            &error))
            << error;
    }
};

TEST_F(CommandChannelTest, OnlyTheThreeCommandsPassAndEverythingElseIsRefusedAndReported) {
    // Message and command must both be right. The fourth row has the right message with an unknown
    // command, the last two a known command under another message.
    struct Case {
        std::uint32_t message;
        std::int64_t command;
        std::int32_t answer;
    } cases[] = {
        {kCommandMessage, CMD_KM7T_RecStartCMD, kCommandAccepted},
        {kCommandMessage, CMD_KM7T_RecStopCMD, kCommandAccepted},
        {kCommandMessage, CMD_KM7T_StopCMD, kCommandAccepted},
        {kCommandMessage, 0x80F3, kCommandRefused},
        {0x0010 /* a close request */, CMD_KM7T_StopCMD, kCommandRefused},
        {kCommandMessage + 1, CMD_KM7T_RecStartCMD, kCommandRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendCommand(socket, CommandRecord{7, c.message, 0, c.command}), c.answer)
            << c.message << " " << c.command;
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(accepted.size(), 3u);
    // Each command is answered before the next is sent, so the list is in the order of the table
    // and index 2 is the stop command.
    EXPECT_EQ(accepted[2].lParam, CMD_KM7T_StopCMD);
    EXPECT_EQ(accepted[2].hwnd, 7u);
    EXPECT_EQ(refused.size(), 3u);
}

TEST_F(CommandChannelTest, UnknownWindowIsRefusedAndSocketIsPrivateAndRemovedAtStop) {
    windowKnown = false;
    // The message and command are valid, so this refusal comes from the callback's false alone.
    EXPECT_EQ(SendCommand(socket, CommandRecord{99, kCommandMessage, 0, CMD_KM7T_RecStartCMD}),
              kCommandRefused);
    EXPECT_EQ(std::filesystem::status(socket).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server.Stop();
    EXPECT_FALSE(std::filesystem::exists(socket));
    // Values below -1000 are the client's own failures, -1000 minus errno in the time-out test
    // below, and cannot be mistaken for the server's answer.
    EXPECT_LT(SendCommand(socket, CommandRecord{1, kCommandMessage, 0, CMD_KM7T_StopCMD}), -1000);
}

TEST_F(CommandChannelTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit codes: 0 the server refused, 1 any other answer, 2 the user could not be changed, 3
        // the client failed before it got an answer.
        if (::setuid(12345) != 0) ::_exit(2);
        const std::int32_t r =
            SendCommand(socket, CommandRecord{1, kCommandMessage, 0, CMD_KM7T_StopCMD});
        ::_exit(r == kCommandRefused ? 0 : r < -1000 ? 3 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // 3: the socket's mode already kept the other user out, which is as good.
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(accepted.empty());
}

// A peer that drips its record and idle connections hold up nobody: a
// command sent meanwhile is answered at once. The slow ones are given up
// after their deadline.
TEST_F(CommandChannelTest, SlowAndSilentPeersDoNotHoldUpACommand) {
    // Connects and sends nothing. The check is an EXPECT because an ASSERT returns without a
    // value, which a lambda returning the descriptor cannot do.
    auto connectTo = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(connectTo());
    const int drip = connectTo();
    std::atomic<bool> dripping{true};
    // Sends one byte about every 90 ms. MSG_NOSIGNAL makes a send to a closed socket return an
    // error, which ends the loop, where a SIGPIPE would end the whole test program.
    std::thread dripper([&] {
        const char byte = 0;
        while (dripping && ::send(drip, &byte, 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(90));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them are in

    // A server that read its peers one after another would still be waiting for the silent ones
    // when these 500 ms are over.
    for (const std::int64_t command : {CMD_KM7T_RecStartCMD, CMD_KM7T_RecStopCMD}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendCommand(socket, CommandRecord{7, kCommandMessage, 0, command}, 500),
                  kCommandAccepted);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    // Past their deadline every slow peer is refused and closed.
    std::this_thread::sleep_for(CommandChannelServer::kPeerDeadline + std::chrono::milliseconds(300));
    // The thread is joined before drip is closed, or it could send on a descriptor number that is
    // already in use for something else.
    dripping = false;
    dripper.join();
    char byte = 0;
    for (const int fd : idle) {
        // 0 means the other end has closed. A connection still open but silent would give -1, as
        // MSG_DONTWAIT does not wait for data.
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "closed by the recorder";
        ::close(fd);
    }
    ::close(drip);
    std::lock_guard lock(mutex);
    EXPECT_EQ(accepted.size(), 2u);
    // Ten idle peers and the dripping one make 11, so bytes that keep arriving do not save a peer
    // from its deadline.
    EXPECT_EQ(std::count(refused.begin(), refused.end(), "不完全なコマンドを拒否しました"), 11);
}

TEST_F(CommandChannelTest, PeersBeyondTheLimitAreClosedAtOnce) {
    std::vector<int> fds;
    for (std::size_t i = 0; i < CommandChannelServer::kMaxPeers + 3; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        // The kernel completes a connection before the server accepts it, so connect succeeds even
        // for the three over the limit; their refusal shows up in the callback.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        fds.push_back(fd);
    }
    // The reports come in while the test runs on, so it polls, taking the mutex for each look.
    // Just the text for the limit is counted, so peers refused for another reason do not disturb
    // the 3.
    ASSERT_TRUE(test::WaitFor([&] {
        std::lock_guard lock(mutex);
        return std::count(refused.begin(), refused.end(),
                          "同時接続数の上限を超えたコマンドを拒否しました") == 3;
    }));
    for (const int fd : fds) ::close(fd);
}

// No answer in time is a time-out of its own, which km7tctl names.
TEST(CommandChannelClient, AServerThatDoesNotAnswerIsATimeOut) {
    test::TempDir dir;
    const auto path = dir / "silent.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening without ever accepting lets the client connect, but no answer comes, so its 200 ms
    // run out.
    ASSERT_EQ(::listen(listener, 4), 0);
    EXPECT_EQ(SendCommand(path, CommandRecord{1, kCommandMessage, 0, CMD_KM7T_StopCMD}, 200),
              -1000 - ETIMEDOUT);
    ::close(listener);
}

// A flood of refusals reaches the log as one line a second, with the count
// of the ones held back; a clock set back starts a new second.
TEST(RateLimitedReporter, PassesOneReportASecondAndCountsTheRest) {
    std::vector<std::string> lines;
    ManualClock clock;
    RateLimitedReporter reporter([&](const std::string& s) { lines.push_back(s); }, clock,
                                 std::chrono::seconds(1));
    // The clock moves 1 ms on every second report, 500 ms in all. That is less than the one second
    // interval, so the first report passes and 999 are held back.
    for (int i = 0; i < 1000; ++i) {
        reporter.Report("refused " + std::to_string(i));
        if (i % 2) clock.Advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(lines, std::vector<std::string>{"refused 0"});
    // Now 1500 ms after the first line, so "later" passes and carries the 999. "held" follows at
    // the same moment and is counted; the first Flush writes that count and the second has nothing
    // left to write.
    clock.Advance(std::chrono::seconds(1));
    reporter.Report("later");
    reporter.Report("held");
    reporter.Flush();
    reporter.Flush();
    EXPECT_EQ(lines, (std::vector<std::string>{"refused 0", "later（他 999 件を省略しました）",
                                               "（他 1 件を省略しました）"}));

    // A clock set back an hour does not hold the next report for that hour.
    clock.Advance(-std::chrono::hours(1));
    // The time since the last line is now negative, which a plain test for one elapsed second
    // would take as too early. No count is added, since Flush has used it up.
    reporter.Report("after the correction");
    EXPECT_EQ(lines.back(), "after the correction");
}

}  // namespace
}  // namespace km7t
