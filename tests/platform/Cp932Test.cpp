#include "platform/Cp932.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace km7t {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Cp932Test, JapaneseAndAsciiRoundTrip) {
    struct Case {
        std::string utf8;
        std::string cp932;
    };
    const Case cases[] = {
        {"テスト", "\x83\x65\x83\x58\x83\x67"},
        {"ｱｲｳ", "\xB1\xB2\xB3"},       // half-width katakana are single bytes
        {"C:\\KM7T~1", "C:\\KM7T~1"},  // backslash and tilde stay ASCII
        {"ソ", "\x83\x5C"},            // trail byte equal to a backslash
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    }
    const std::string text = "自動録音開始-自動録音停止";
    const std::string cp932 = Utf8ToCp932(text);
    EXPECT_EQ(cp932.size(), 25u);
    EXPECT_EQ(Cp932ToUtf8(cp932), text);
}

TEST(Cp932Test, UnconvertibleUtf8BecomesOneQuestionMarkEach) {
    const struct {
        std::string utf8;
        std::string cp932;
    } cases[] = {
        {"a😀b", "a?b"},  // not in CP932
        {"😀テスト😀", "?\x83\x65\x83\x58\x83\x67?"},
        {"a\x80z", "a?z"},     // stray continuation byte
        {"\xE3\x81z", "??z"},  // sequence cut short
        {"x\xE3\x83", "x??"},  // ... at the end of the text
        {"\xC0\xAF", "??"},    // overlong form of '/'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
        EXPECT_EQ(Cp932Length(c.utf8), c.cp932.size());
    }
}

TEST(Cp932Test, InvalidCp932BecomesReplacementCharacter) {
    const struct {
        std::string cp932;
        std::string utf8;
    } cases[] = {
        {"ab\x81", "ab" + kFffd},            // lead byte without trail
        {"a\x80z", "a" + kFffd + "z"},       // never a CP932 byte
        {"\x81\nx", kFffd + "\nx"},          // line end is not a trail byte
        {"\x85\x40\x83\x65", kFffd + "テ"},  // unassigned pair, then valid
        {"\xFF\xFD", kFffd + kFffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp932);
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    }
}

TEST(Cp932Test, Cp932Length) {
    EXPECT_EQ(Cp932Length(""), 0u);
    EXPECT_EQ(Cp932Length("ab"), 2u);
    EXPECT_EQ(Cp932Length("ｱｲｳ"), 3u);
    EXPECT_EQ(Cp932Length("録音"), 4u);
}

TEST(Cp932Test, CutToCp932BytesStopsBetweenCharacters) {
    const struct {
        std::string utf8;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"ab漢字", 0, ""},         {"ab漢字", 2, "ab"},   {"ab漢字", 3, "ab"},
        {"ab漢字", 4, "ab漢"},     {"ab漢字", 5, "ab漢"}, {"ab漢字", 6, "ab漢字"},
        {"ab漢字", 100, "ab漢字"}, {"ｱｲｳ", 2, "ｱｲ"},  // 3 UTF-8 bytes, 1 CP932 byte each
        {"a😀b", 2, "a😀"},                             // the emoji takes one byte ("?")
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8 + " / " + std::to_string(c.maxBytes));
        EXPECT_EQ(CutToCp932Bytes(c.utf8, c.maxBytes), c.expected);
    }
}

TEST(Cp932Test, CutCp932NeverSplitsAPair) {
    const std::string abKanji = "ab\x8A\xBF\x8E\x9A";  // "ab漢字"
    const struct {
        std::string cp932;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {abKanji, 2, "ab"},
        {abKanji, 3, "ab"},
        {abKanji, 4, "ab\x8A\xBF"},
        {abKanji, 5, "ab\x8A\xBF"},
        {abKanji, 6, abKanji},
        {"\xB1\xB2\xB3", 2, "\xB1\xB2"},  // half-width katakana are single
        {"\x83\x5C\x41", 2, "\x83\x5C"},  // 0x5C here is a trail byte
        {"\x83\x5C\x41", 1, ""},
        {"a\x81", 10, "a"},  // lead byte with no trail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxBytes));
        EXPECT_EQ(CutCp932(c.cp932, c.maxBytes), c.expected);
    }
}

TEST(Cp932Test, ConcurrentConversionsDoNotInterfere) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string text = "自動録音開始" + std::to_string(t) + "ｱ😀";
            for (int i = 0; i < 500; ++i) {
                if (Cp932ToUtf8(Utf8ToCp932(text)) != "自動録音開始" + std::to_string(t) + "ｱ?") {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Cp932Test, IsSingleByteCp932) {
    const struct {
        std::string utf8;
        bool single;
    } cases[] = {
        {"", true},
        {"ftp-user_01", true},
        {"p@ss\\~ {}!", true},  // backslash and tilde are single bytes in CP932
        {"ｱｲｳｰﾟ｡", true},       // half-width katakana, U+FF61..U+FF9F
        {"user\x7f\t", true},   // control characters are ASCII
        {"録音", false},        // kanji
        {"かな", false},        // hiragana
        {"カナ", false},        // full-width katakana
        {"abc１", false},       // a full-width digit after ASCII
        {"Ａ", false},          // full-width letter
        {"pass😀", false},       // no CP932 form: could not be sent
        {"é", false},           // Latin-1 letter, not in CP932
        {"a\x80z", false},      // not UTF-8
        {"ab\xEF\xBD", false},  // a half-width katakana cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(IsSingleByteCp932(c.utf8), c.single);
    }
}

}  // namespace
}  // namespace km7t
