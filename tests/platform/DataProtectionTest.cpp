/*
 * Exercises DataProtector on key files in a temporary directory: text is protected, read back, and
 * refused when the stored text, the key or the key file is wrong. The fixture's key path lies in
 * folders that do not exist at first, and the first Protect of a non-empty text creates them with
 * the key. Refusal tests therefore protect something beforehand where a missing key could
 * otherwise explain the refusal. The last test changes environment variables and puts them back.
 */
#include "platform/DataProtection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../TestSupport.h"

namespace km7t {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class DataProtectionTest : public ::testing::Test {
protected:
    // Must stay ahead of keyFile, and keyFile ahead of protector, because members are initialised
    // in this order and each is built from the one before.
    TempDir dir;
    std::filesystem::path keyFile = dir / "conf" / "km7t" / "protect.key";
    DataProtector protector{keyFile};
};

// A key file others may read is narrowed to 0600, once.
TEST_F(DataProtectionTest, AKeyFileOthersMayReadIsNarrowed) {
    // True is kept for a call that really changed the mode, so a missing file and one already
    // private both give false.
    EXPECT_FALSE(protector.TightenKeyFile()) << "no key file yet";
    const auto stored = protector.Protect("secret");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(protector.TightenKeyFile()) << "created private";
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    EXPECT_TRUE(protector.TightenKeyFile());
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The mask strips the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(protector.TightenKeyFile());
    EXPECT_EQ(protector.Unprotect(*stored), "secret");
}

TEST_F(DataProtectionTest, RoundTrip) {
    for (const std::string& plain :
         {std::string("secret"), std::string("パスワード"), std::string(1000, 'x')}) {
        const auto stored = protector.Protect(plain);
        ASSERT_TRUE(stored);
        // The readable text must not appear anywhere in the stored form.
        EXPECT_EQ(stored->find(plain), std::string::npos);
        EXPECT_EQ(protector.Unprotect(*stored), plain);
        // Another protector with the same key file reads it too.
        EXPECT_EQ(DataProtector(keyFile).Unprotect(*stored), plain);
    }
}

TEST_F(DataProtectionTest, EveryProtectUsesAFreshNonce) {
    const auto a = protector.Protect("same");
    const auto b = protector.Protect("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST_F(DataProtectionTest, KeyFileIsCreatedPrivateOnFirstProtect) {
    ASSERT_TRUE(protector.Protect("x"));
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // The same st now describes the folder, which has to be closed to others as well.
    ASSERT_EQ(::stat(keyFile.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const std::string key = ReadBytes(keyFile);
    ASSERT_TRUE(protector.Protect("y"));
    EXPECT_EQ(ReadBytes(keyFile), key);  // reused, not replaced
}

TEST_F(DataProtectionTest, UnprotectRejectsWhatItDidNotProtect) {
    // Makes the key exist, so the refusals below come from the stored text itself.
    ASSERT_TRUE(protector.Protect("make the key"));
    // The last one is valid base64 of 36 bytes whose tag does not match.
    for (const char* stored :
         {"secret", "", "abcd", "====", "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"}) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(protector.Unprotect(stored));
    }
}

TEST_F(DataProtectionTest, TamperedStoredFormIsRejected) {
    auto stored = protector.Protect("secret password");
    ASSERT_TRUE(stored);
    // Every character position of the nonce, ciphertext and tag counts.
    for (std::size_t i : {std::size_t{0}, std::size_t{20}, stored->size() - 3}) {
        std::string tampered = *stored;
        // Switching between two base64 letters guarantees a real change that still decodes.
        tampered[i] = tampered[i] == 'A' ? 'B' : 'A';
        SCOPED_TRACE(tampered);
        EXPECT_FALSE(protector.Unprotect(tampered));
    }
}

TEST_F(DataProtectionTest, AnotherKeyCannotUnprotect) {
    const auto stored = protector.Protect("secret");
    ASSERT_TRUE(stored);
    DataProtector other(dir / "other.key");
    // Gives the second protector a key of its own; without it the refusal would only show that its
    // key file is missing.
    ASSERT_TRUE(other.Protect("make its key"));
    EXPECT_FALSE(other.Unprotect(*stored));
}

TEST_F(DataProtectionTest, UnprotectNeverCreatesTheKey) {
    DataProtector first(dir / "first.key");
    const auto stored = first.Protect("secret");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(protector.Unprotect(*stored));
    // Not even the folder may appear: a key made while reading could not open the text anyway.
    EXPECT_FALSE(std::filesystem::exists(keyFile.parent_path()));
}

TEST_F(DataProtectionTest, EmptyTextStaysEmptyWithoutKey) {
    // The result holds an empty string; an optional without a value would not compare equal to it.
    EXPECT_EQ(protector.Protect(""), std::string());
    EXPECT_FALSE(std::filesystem::exists(keyFile));
}

// A damaged key file is an error in both directions. It must not be overwritten, because a new key
// could not open what the old one had protected.
TEST_F(DataProtectionTest, KeyFileOfWrongSizeFailsAndIsKept) {
    std::filesystem::create_directories(keyFile.parent_path());
    WriteBytes(keyFile, "too short");
    EXPECT_FALSE(protector.Protect("secret"));
    EXPECT_FALSE(protector.Unprotect("QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"));
    EXPECT_EQ(ReadBytes(keyFile), "too short");
}

TEST(DataProtectionDefaultKeyFileTest, FollowsXdgConfigHomeThenHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied at once, since the setenv calls below may invalidate the pointers from getenv.
    // Afterwards the pointers serve only to tell whether the variables were set.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("HOME", "/home/op", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(DataProtector::DefaultKeyFile(), "/cfg/km7t/protect.key");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(DataProtector::DefaultKeyFile(), "/home/op/.config/km7t/protect.key");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DataProtector::DefaultKeyFile(), "/home/op/.config/km7t/protect.key");

    // The variable is unset at this point, so only a former value needs work; HOME was overwritten
    // and needs both branches.
    if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (oldHome) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace km7t
