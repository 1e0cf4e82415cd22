// The texts of the FTP session: URL paths, joined folders, PWD replies and
// the shown form of listed names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "delivery/FtpSessionText.h"

namespace km7t::ftp {
namespace {

// Checks the text functions of the session on fixed inputs without a server; CP932 cases are
// written as byte escapes.
TEST(FtpSessionText, FolderUrlPathEncodesEveryByte) {
    EXPECT_EQ(FolderUrlPath("/"), "%2F/");
    EXPECT_EQ(FolderUrlPath("/a b/c"), "%2F%61%20%62%2F%63/");
    // A CP932 "ソ" ends in 0x5C, the byte of "\".
    EXPECT_EQ(FolderUrlPath("/\x83\x5c"), "%2F%83%5C/");
    // The percent sign itself becomes %25, so a folder really named "%2F" cannot turn into a slash
    // when the URL is decoded.
    EXPECT_EQ(FolderUrlPath("/%2F?#*"), "%2F%25%32%46%3F%23%2A/");
}

TEST(FtpSessionText, JoinFolder) {
    struct Case {
        const char* current;
        const char* folder;
        const char* joined;
    };
    // An absolute folder replaces the current one, an empty one changes nothing, and a trailing
    // slash is not doubled.
    const Case cases[] = {
        {"/", "in", "/in"},      {"/in", "2026", "/in/2026"}, {"/in/", "2026", "/in/2026"},
        {"/in", "/out", "/out"}, {"/in", "", "/in"},          {"", "in", "/in"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinFolder(c.current, c.folder), c.joined) << c.current << " + " << c.folder;
}

TEST(FtpSessionText, ParsePwdReply) {
    struct Case {
        const char* line;
        std::optional<std::string> folder;
    };
    // A doubled quote inside the quotes stands for one: /a ""b"" gives /a "b". The code must be
    // 257 followed by a space or hyphen, so "2577" is refused, and an empty folder counts as none.
    const Case cases[] = {
        {"257 \"/\" is the current directory.", "/"},
        {"257 \"/a \"\"b\"\"\" is current", "/a \"b\""},
        {"257-\"/multi\" first line", "/multi"},
        {"257 \"/\x93\xfa\x96\x7b\"", "/\x93\xfa\x96\x7b"},
        {"257 \"/unterminated", std::nullopt},
        {"257 no quotes", std::nullopt},
        {"257 \"\"", std::nullopt},
        {"250 \"/in\" is the current directory.", std::nullopt},
        {"2577\"/x\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePwdReply(c.line), c.folder) << c.line;
}

TEST(FtpSessionText, NamesShowAsUtf8FromEitherEncoding) {
    EXPECT_EQ(NameToUtf8("rec.wav"), "rec.wav");
    EXPECT_EQ(NameToUtf8("\xe9\x9f\xb3\xe5\xa3\xb0"), "音声");
    EXPECT_EQ(NameToUtf8("\x93\xfa\x96\x7b"), "日本");
    EXPECT_TRUE(HasControlByte("a\rb"));
    // The length of 3 keeps the NUL in the string; a plain literal would end after "a".
    EXPECT_TRUE(HasControlByte(std::string("a\0b", 3)));
    EXPECT_TRUE(HasControlByte("\x7f"));
    EXPECT_FALSE(HasControlByte("\x83\x5c\x93\xfa"));
}

}  // namespace
}  // namespace km7t::ftp
