#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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
    if (pid == 0) {
        InstanceLock child;
        ::_exit(child.Acquire(file) == InstanceLock::kAlreadyRunning ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.Release();
    EXPECT_EQ(second.Acquire(file), InstanceLock::kAcquired);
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
    std::filesystem::path socket = dir / CommandChannelServer::kFileName;
    CommandChannelServer server;
    std::mutex mutex;
    std::vector<CommandRecord> accepted;
    std::vector<std::string> refused;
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
    EXPECT_EQ(accepted[2].lParam, CMD_KM7T_StopCMD);
    EXPECT_EQ(accepted[2].hwnd, 7u);
    EXPECT_EQ(refused.size(), 3u);
}

TEST_F(CommandChannelTest, UnknownWindowIsRefusedAndSocketIsPrivateAndRemovedAtStop) {
    windowKnown = false;
    EXPECT_EQ(SendCommand(socket, CommandRecord{99, kCommandMessage, 0, CMD_KM7T_RecStartCMD}),
              kCommandRefused);
    EXPECT_EQ(std::filesystem::status(socket).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server.Stop();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_LT(SendCommand(socket, CommandRecord{1, kCommandMessage, 0, CMD_KM7T_StopCMD}), -1000);
}

TEST_F(CommandChannelTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const pid_t pid = ::fork();
    if (pid == 0) {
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

}  // namespace
}  // namespace km7t
