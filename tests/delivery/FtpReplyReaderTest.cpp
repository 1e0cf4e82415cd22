// The pure parts of the upload client: the reply reader and the command
// texts with their argument checks. No socket is involved.
#include "delivery/FtpReplyReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/FtpCommands.h"
#include "platform/Cp932.h"

namespace km7t {
namespace {

using Status = FtpReplyReader::Status;

// What the reader gave for one input: the complete replies in order, the status that ended the
// last round, and the bytes still waiting.
struct Taken {
    std::vector<FtpReply> replies;
    Status last = Status::NeedMore;
    std::size_t buffered = 0;
};

// Feeds `pieces` one after the other, taking every complete reply after
// each piece, as the client does after each receive.
Taken FeedPieces(const std::vector<std::string>& pieces, std::size_t limit) {
    // A fresh reader for each run, so an error or left-over bytes from one case cannot reach the
    // next.
    FtpReplyReader reader(limit);
    Taken t;
    for (const std::string& p : pieces) {
        // One piece can complete several replies or none, so Next is asked until it returns
        // something other than Complete; the last answer stays in t.last.
        reader.Feed(p);
        FtpReply r;
        while ((t.last = reader.Next(r)) == Status::Complete) t.replies.push_back(r);
        // Malformed and TooLong are final, so later pieces are not fed, as a client would give up
        // here.
        if (t.last != Status::NeedMore) break;
    }
    t.buffered = reader.Buffered();
    return t;
}

// One input and everything FeedPieces should return for it, however the input is cut.
struct ReaderCase {
    const char* name;
    std::string input;
    // The text keeps all lines of a reply, joined by a single LF, without the CR and without an
    // end of line after the last.
    std::vector<std::pair<int, std::string>> replies;  // code, text
    Status last;
    // Bytes of an unfinished reply. After an error it is 0, because the reader throws away what it
    // holds.
    std::size_t buffered;
    std::size_t limit = FtpReplyReader::kDefaultMaxReplyBytes;
};

// The buffered counts are plain lengths: "226 Tra" is 7 bytes, and two lines of "220-a" with CR LF
// are 14. The limit covers a whole reply and not a line: in the over-long multi-line case no line
// exceeds 32 bytes, but 7 + 32 + 32 = 71 is above 64 before the last line comes. At the limit, 4 +
// 58 + 2 = 64 bytes still pass. A multi-line reply ends only at its own code followed by a space
// or by nothing, so "331 not the end" inside a 230 is text.
std::vector<ReaderCase> ReaderCases() {
    return {
        {"one line", "220 ready\r\n", {{220, "220 ready"}}, Status::NeedMore, 0},
        {"LF only", "220 ready\n", {{220, "220 ready"}}, Status::NeedMore, 0},
        {"code alone", "200\r\n", {{200, "200"}}, Status::NeedMore, 0},
        {"multi-line greeting",
         "220-Welcome\r\n220-to the office\r\n220 ready\r\n",
         {{220, "220-Welcome\n220-to the office\n220 ready"}},
         Status::NeedMore, 0},
        {"multi-line with free lines and other codes",
         "230-Hello\r\n  indented text\r\n331 not the end\r\n230-still not\r\n\r\n230 done\r\n",
         {{230, "230-Hello\n  indented text\n331 not the end\n230-still not\n\n230 done"}},
         Status::NeedMore, 0},
        {"multi-line ended by the bare code", "211-Features\r\n UTF8\r\n211\r\n",
         {{211, "211-Features\n UTF8\n211"}}, Status::NeedMore, 0},
        {"two replies in one read", "331 password\r\n230 logged in\r\n",
         {{331, "331 password"}, {230, "230 logged in"}}, Status::NeedMore, 0},
        {"bytes after a reply stay for the next", "150 go ahead\r\n226 Tra",
         {{150, "150 go ahead"}}, Status::NeedMore, 7},
        {"partial multi-line stays", "220-a\r\n220-b\r\n", {}, Status::NeedMore, 14},
        {"not a code", "hello\r\n", {}, Status::Malformed, 0},
        {"code with a letter", "22x ok\r\n", {}, Status::Malformed, 0},
        {"first digit outside 1-5", "600 no\r\n", {}, Status::Malformed, 0},
        {"four digits", "2200 no\r\n", {}, Status::Malformed, 0},
        {"empty line", "\r\n", {}, Status::Malformed, 0},
        {"garbage after a good reply", "200 ok\r\nxyz\r\n", {{200, "200 ok"}}, Status::Malformed, 0},
        {"over-long line without end", "220 " + std::string(100, 'x'), {}, Status::TooLong, 0, 64},
        {"over-long complete line", "220 " + std::string(100, 'x') + "\r\n", {}, Status::TooLong, 0,
         64},
        {"over-long multi-line", "220-a\r\n" + std::string(30, 'b') + "\r\n" +
                                     std::string(30, 'c') + "\r\n220 end\r\n",
         {}, Status::TooLong, 0, 64},
        {"at the limit", "220 " + std::string(58, 'x') + "\r\n",
         {{220, "220 " + std::string(58, 'x')}}, Status::NeedMore, 0, 64},
        {"a good reply, then an endless one", "200 ok\r\n220-" + std::string(100, 'y'),
         {{200, "200 ok"}}, Status::TooLong, 0, 64},
    };
}

// The result is void because ASSERT_EQ needs that. It leaves only this function, and it guards the
// loop below, which indexes both lists by the expected size.
void ExpectCase(const ReaderCase& c, const Taken& t, const std::string& how) {
    ASSERT_EQ(t.replies.size(), c.replies.size()) << c.name << " " << how;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
        EXPECT_EQ(t.replies[i].code, c.replies[i].first) << c.name << " " << how;
        EXPECT_EQ(t.replies[i].text, c.replies[i].second) << c.name << " " << how;
    }
    EXPECT_EQ(t.last, c.last) << c.name << " " << how << ": " << ToString(t.last);
    EXPECT_EQ(t.buffered, c.buffered) << c.name << " " << how;
}

// Gives each input in one piece. If this fails, the cases themselves are wrong and the split test
// below says nothing new.
TEST(FtpReplyReader, WholeInputs) {
    for (const ReaderCase& c : ReaderCases()) ExpectCase(c, FeedPieces({c.input}, c.limit), "whole");
}

// Wherever the network cuts the bytes, the replies are the same.
TEST(FtpReplyReader, EverySplitGivesTheSameResult) {
    for (const ReaderCase& c : ReaderCases()) {
        // From 1 to size - 1, so both pieces hold at least one byte. The cuts fall inside codes,
        // inside CR LF and between replies.
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            ExpectCase(c, FeedPieces({c.input.substr(0, cut), c.input.substr(cut)}, c.limit),
                       "cut at " + std::to_string(cut));
            // A failed ASSERT in ExpectCase does not end this test, so this stops after the first
            // bad cut instead of repeating the failure for each following one.
            if (HasFailure()) return;
        }
        // One string per byte: the reader is asked after every single byte and must neither report
        // a reply early nor miss the point where the limit is passed.
        std::vector<std::string> bytes;
        for (const char ch : c.input) bytes.emplace_back(1, ch);
        ExpectCase(c, FeedPieces(bytes, c.limit), "byte by byte");
    }
}

TEST(FtpReplyReader, ErrorsStayUntilReset) {
    FtpReplyReader reader(32);
    // 44 bytes without an end of line against a limit of 32: the reader must not wait for the end
    // before it refuses.
    reader.Feed("220 " + std::string(40, 'x'));
    FtpReply r;
    EXPECT_EQ(reader.Next(r), Status::TooLong);
    reader.Feed("200 ok\r\n");
    EXPECT_EQ(reader.Next(r), Status::TooLong) << "out of step: no later reply is trusted";
    // The good reply fed after the error was dropped, not kept for later.
    EXPECT_EQ(reader.Buffered(), 0u);

    // Reset clears the error and keeps the limit usable for a new connection; the same bytes that
    // were refused above are now read normally.
    reader.Reset();
    reader.Feed("200 ok\r\n");
    ASSERT_EQ(reader.Next(r), Status::Complete);
    EXPECT_EQ(r.code, 200);
    // Exactly one reply was there: nothing from before the Reset comes after it.
    EXPECT_EQ(reader.Next(r), Status::NeedMore);
}

TEST(FtpReplyReader, ReplyHelpers) {
    FtpReplyReader reader;
    reader.Feed("150-Opening\r\n150 data connection\r\n");
    FtpReply r;
    ASSERT_EQ(reader.Next(r), Status::Complete);
    EXPECT_TRUE(r.IsPreliminary());
    // The first line of the joined text, still with its hyphen and without the LF.
    EXPECT_EQ(r.FirstLine(), "150-Opening");
    // Only the code is changed and the text still begins with 150, so the helper is shown to go by
    // the code.
    r.code = 226;
    EXPECT_FALSE(r.IsPreliminary());
}

// --- command texts and argument checks ---

using ftp::ArgumentCheck;

// A command without an argument gets no space before its CR LF, and a space inside an argument
// goes out as it is, without quotes.
TEST(FtpCommand, FormatsTheCommandLines) {
    EXPECT_EQ(ftp::FormatCommand("PASV"), "PASV\r\n");
    EXPECT_EQ(ftp::FormatCommand("CWD", "./"), "CWD ./\r\n");
    EXPECT_EQ(ftp::FormatCommand("TYPE", "I"), "TYPE I\r\n");
    EXPECT_EQ(ftp::FormatCommand("STOR", "a b.wav"), "STOR a b.wav\r\n");
}

TEST(FtpCommand, ArgumentChecks) {
    struct Case {
        const char* name;
        std::string text;
        // True for text sent in CP932, as for folders; the text then also has to have a form in
        // that code page. False leaves it in UTF-8.
        bool toCp932;
        // Empty text is an error of its own unless the caller allows it.
        bool allowEmpty;
        ArgumentCheck expected;
    };
    const std::string longName(1024 - 7, 'a');  // "STOR " + name + CR LF = 1025 bytes
    // The limit counts the whole line: with 1017 characters, "STOR " and CR LF make 5 + 1017 + 2 =
    // 1024 and pass, and one character more is TooLong. The C1 case is written as two literals
    // because the b would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"plain", "recording.wav", false, false, ArgumentCheck::Ok},
        {"Japanese in UTF-8", "録音_営業部.wav", false, false, ArgumentCheck::Ok},
        {"Japanese in CP932", "/録音/2026", true, false, ArgumentCheck::Ok},
        {"CR LF", "a.wav\r\nDELE b.wav", false, false, ArgumentCheck::ControlCharacter},
        {"LF", "dir\nRMD x", true, false, ArgumentCheck::ControlCharacter},
        {"CR", "pw\rx", true, true, ArgumentCheck::ControlCharacter},
        {"NUL", std::string("a\0b", 3), false, false, ArgumentCheck::ControlCharacter},
        {"TAB", "a\tb", false, false, ArgumentCheck::ControlCharacter},
        {"DEL", "a\x7f", false, false, ArgumentCheck::ControlCharacter},
        {"C1 NEL", "a\xc2\x85" "b", false, false, ArgumentCheck::ControlCharacter},
        {"invalid byte", "a\xff", false, false, ArgumentCheck::InvalidUtf8},
        {"overlong slash", "a\xc0\xaf", false, false, ArgumentCheck::InvalidUtf8},
        {"cut sequence", "a\xe9\x8c", false, false, ArgumentCheck::InvalidUtf8},
        {"surrogate", "a\xed\xa0\x80", false, false, ArgumentCheck::InvalidUtf8},
        {"no CP932 form", "/録音/😀", true, false, ArgumentCheck::NotCp932},
        {"emoji in UTF-8 name", "😀.wav", false, false, ArgumentCheck::Ok},
        {"empty refused", "", false, false, ArgumentCheck::Empty},
        {"empty allowed", "", true, true, ArgumentCheck::Ok},
        {"longest", std::string(1024 - 7, 'a'), false, false, ArgumentCheck::Ok},
        {"too long", longName + "b", false, false, ArgumentCheck::TooLong},
    };
    for (const Case& c : cases) {
        // Starts with other text to show that a refusal empties the output, so a caller that
        // ignores the result has no old argument left to send.
        std::string out = "stale";
        EXPECT_EQ(ftp::PrepareArgument("STOR", c.text, c.toCp932, c.allowEmpty, out), c.expected)
            << c.name;
        if (c.expected != ArgumentCheck::Ok) {
            EXPECT_EQ(out, "") << c.name;
        }
    }
}

TEST(FtpCommand, FolderGoesOutInCp932AndNameInUtf8) {
    // Checks the converted bytes themselves, where the table above looks only at the result code.
    std::string folder;
    ASSERT_EQ(ftp::PrepareArgument("CWD", "/録音/表", true, false, folder), ArgumentCheck::Ok);
    EXPECT_EQ(folder, Utf8ToCp932("/録音/表"));
    EXPECT_EQ(folder.back(), '\x5c') << "表 ends in the byte of a backslash: still one character";
    std::string name;
    ASSERT_EQ(ftp::PrepareArgument("STOR", "録音.wav", false, false, name), ArgumentCheck::Ok);
    EXPECT_EQ(name, "録音.wav");
}

TEST(FtpCommand, PasvPort) {
    struct Case {
        const char* text;
        // The last two of the six numbers make the port, high byte first: 195,80 gives 195 * 256 +
        // 80 = 50000. Port 0 counts as none, and so does a group with a number above 255 or with
        // fewer than six numbers.
        int port;  // -1: none
    };
    const Case cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80).", 195 * 256 + 80},
        {"227 Entering Passive Mode (127,0,0,2,4,1)", 1025},  // address not used, port is
        {"227 =10,1,2,3,0,21", 21},
        {"227 Passive 192,168,0,9,117,48 ok", 117 * 256 + 48},
        {"227 Entering Passive Mode (1,2,3,4,0,0)", -1},
        {"227 Entering Passive Mode (256,0,0,1,1,1)", -1},
        {"227 Entering Passive Mode (127,0,0,1,1)", -1},
        {"227 Entering Passive Mode (127,0,0,1,1,2000)", -1},
        {"227 Entering Passive Mode (1000,0,0,1,1,1)", -1},
        {"227 Entering Passive Mode", -1},
        {"227 v2 (9,127,0,0,1,2,3)", 1 * 256 + 2},  // the first six-number group counts
        {"", -1},
    };
    for (const Case& c : cases) {
        const auto port = ftp::ParsePasvPort(c.text);
        // A missing port becomes 0 in the comparison of the else branch, which equals no port
        // expected there, so it fails without reading an empty optional.
        if (c.port < 0)
            EXPECT_FALSE(port.has_value()) << c.text;
        else
            EXPECT_EQ(port.value_or(0), c.port) << c.text;
    }
}

// Only four dotted numbers count as a literal: a host name, an IPv6 address, a trailing space and
// empty text are all refused.
TEST(FtpCommand, AddressesAndPrintableText) {
    EXPECT_TRUE(ftp::IsIpv4Literal("127.0.0.1"));
    EXPECT_TRUE(ftp::IsIpv4Literal("192.168.10.200"));
    EXPECT_FALSE(ftp::IsIpv4Literal("ftp.example.jp"));
    EXPECT_FALSE(ftp::IsIpv4Literal("127.0.0.1 "));
    EXPECT_FALSE(ftp::IsIpv4Literal("::1"));
    EXPECT_FALSE(ftp::IsIpv4Literal(""));

    // Only the ESC byte is replaced, one for one. Without it the rest is ordinary text, so a
    // server's reply cannot control the terminal that shows the log.
    EXPECT_EQ(ftp::Printable("530 no\x1b[2J"), "530 no?[2J");
    // The second argument cuts the text to that many characters.
    EXPECT_EQ(ftp::Printable("abcdef", 3), "abc");
}

}  // namespace
}  // namespace km7t
