/*
 * Checks SharedMemory from the outside: a test creates a block, then looks at the same name
 * through shm_open, stat or a second mapping. Such names are shared by the whole system, so each
 * test takes its own from UniqueName. MakeBlock plays the other program that got there first, and
 * AllZero tells a fresh block from its 0xAB filling.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace km7t {
namespace {

// A name no running recorder or parallel test uses.
std::string UniqueName() {
    // The process id keeps parallel test programs apart and the counter keeps calls within one
    // program apart, as in /km7t-test-4711-0 and /km7t-test-4711-1.
    static std::atomic<int> counter{0};
    return "/km7t-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// True for a size of 0 as well, so the tests check the size separately.
bool AllZero(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

// Makes a block the way another program would, filled with 0xAB.
int MakeBlock(const std::string& name, std::size_t size) {
    // O_EXCL fails if the name is taken, so a returned descriptor belongs to a block made here.
    // The caller closes it; closing does not remove the name.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return -1;
    std::string fill(size, '\xAB');
    // A short write counts as a failure, since the block would be smaller than asked for.
    if (::write(fd, fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SharedMemoryTest, CreatesZeroedPrivateBlockVisibleByName) {
    const std::string name = UniqueName();
    SharedMemory shm;
    std::string error;
    ASSERT_EQ(shm.Create(name, 4096, &error), SharedMemory::kOk) << error;
    ASSERT_TRUE(shm.isOpen());
    EXPECT_EQ(shm.size(), 4096u);
    EXPECT_TRUE(AllZero(shm.data(), shm.size()));

    struct stat st {};
    // Linux shows these blocks as files in /dev/shm, and the name brings its own slash.
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 4096);

    // A second mapping of the name, as another program makes it, sees writes.
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* other = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(other, MAP_FAILED);
    // Checked in both directions: a private copy on either side would miss the other's change.
    std::memcpy(shm.data(), "hello", 5);
    EXPECT_EQ(std::memcmp(other, "hello", 5), 0);
    static_cast<char*>(other)[100] = 'z';
    EXPECT_EQ(static_cast<char*>(shm.data())[100], 'z');
    ::munmap(other, 4096);
}

TEST(SharedMemoryTest, LeftoverOfSameUserIsReplaced) {
    const std::string name = UniqueName();
    // Size and filling both differ from what Create is asked for, so a reused block would be
    // noticed.
    const int fd = MakeBlock(name, 64);
    ASSERT_GE(fd, 0);
    ::close(fd);

    SharedMemory shm;
    ASSERT_EQ(shm.Create(name, 128), SharedMemory::kOk);
    EXPECT_EQ(shm.size(), 128u);
    EXPECT_TRUE(AllZero(shm.data(), shm.size()));
}

TEST(SharedMemoryTest, BlockOfAnotherUserIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a block of another user";
    const std::string name = UniqueName();
    const int fd = MakeBlock(name, 64);
    ASSERT_GE(fd, 0);
    // The descriptor stays open so that the block can still be examined through it, even if its
    // name were removed.
    ASSERT_EQ(::fchown(fd, 12345, 12345), 0);

    {
        SharedMemory shm;
        std::string error;
        EXPECT_EQ(shm.Create(name, 128, &error), SharedMemory::kAlreadyExists);
        EXPECT_EQ(error, "File exists");
        EXPECT_FALSE(shm.isOpen());
    }  // destroying the failed object must not unlink the other user's block

    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_size, 64);
    EXPECT_EQ(st.st_nlink, 1u);  // still linked under its name
    char first = 0;
    ASSERT_EQ(::pread(fd, &first, 1, 0), 1);
    EXPECT_EQ(first, '\xAB');
    ::close(fd);
    ::shm_unlink(name.c_str());
}

TEST(SharedMemoryTest, CloseUnlinksAndCanBeRepeated) {
    const std::string name = UniqueName();
    SharedMemory shm;
    ASSERT_EQ(shm.Create(name, 16), SharedMemory::kOk);
    shm.Close();
    EXPECT_FALSE(shm.isOpen());
    EXPECT_EQ(shm.data(), nullptr);
    EXPECT_EQ(shm.size(), 0u);
    // Cleared first, so that the ENOENT checked below comes from this shm_open.
    errno = 0;
    EXPECT_LT(::shm_open(name.c_str(), O_RDWR, 0), 0);
    EXPECT_EQ(errno, ENOENT);
    shm.Close();

    // The destructor unlinks too.
    const std::string other = UniqueName();
    {
        SharedMemory scoped;
        ASSERT_EQ(scoped.Create(other, 16), SharedMemory::kOk);
    }
    // The object is gone without a call to Close, so the name was removed by its destructor.
    EXPECT_LT(::shm_open(other.c_str(), O_RDWR, 0), 0);
}

}  // namespace
}  // namespace km7t
