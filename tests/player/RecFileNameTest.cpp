#include "player/RecFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/RecordingFileNames.h"

namespace km7t {
namespace {

const std::string kMelody = "00001-20160405185457_20160405185457_1_0_0_STEREO_melody.wav";
const std::string kPrefix = "00001-20160405185457_20160405185457_";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

SearchFields Range(LocalDateTime start, LocalDateTime end) {
    SearchFields f;
    f.start = start;
    f.end = end;
    return f;
}

TEST(RecFileNameTest, RecordingIsReadIntoItsRow) {
    const auto row = MatchRecFileName(kMelody, SearchFields{}, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Text(kSiteColumn), "0");
    EXPECT_EQ(row->Text(kExtensionColumn), "0");
    EXPECT_EQ(row->Text(kSerialColumn), "1");
    EXPECT_EQ(row->Text(kRecordedAtColumn), "20160405185457");
    EXPECT_EQ(row->Text(kFileNameColumn), kMelody);
    EXPECT_EQ(row->values[kRecordedAtColumn], 20160405185457LL);
    EXPECT_EQ(row->values[kSerialColumn], 1);

    const auto numbers = MatchRecFileName(kPrefix + "12_201_3_STEREO_a.wav", SearchFields{}, false);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->Text(kSiteColumn), "3");
    EXPECT_EQ(numbers->Text(kExtensionColumn), "201");
    EXPECT_EQ(numbers->Text(kSerialColumn), "12");
}

struct NameCase {
    const char* what;
    std::string name;
    bool listed;
};

TEST(RecFileNameTest, NameShapes) {
    const std::vector<NameCase> cases = {
        {"the worked example", kMelody, true},
        {"empty remark (a capture name)", kPrefix + "1_0_0_STEREO_.wav", true},
        {"remark holding _", kPrefix + "1_0_0_STEREO_a_b.wav", true},
        {"capitals .WAV", kPrefix + "1_0_0_STEREO_melody.WAV", true},
        {".mp3", kPrefix + "1_0_0_STEREO_melody.mp3", true},
        {".Mp3", kPrefix + "1_0_0_STEREO_melody.Mp3", true},
        {".wave", kPrefix + "1_0_0_STEREO_melody.wave", false},
        {".wav.part", kPrefix + "1_0_0_STEREO_melody.wav.part", false},
        {"no extension", kPrefix + "1_0_0_STEREO_melodyaaaa", false},
        {"tag of 4 characters",
         "0001-20160405185457_20160405185457_1_0_0_STEREO_melody.wav", false},
        {"tag of 6 characters",
         "000001-20160405185457_20160405185457_1_0_0_STEREO_melody.wav", false},
        {"time of 13 digits", "00001-20160405185457_2016040518545_1_0_0_STEREO_melody.wav",
         false},
        {"five _ only", kPrefix + "1_0_0_STEREOmelodymelody.wav", false},
        {"channel word in lower case", kPrefix + "1_0_0_stereo_melody.wav", false},
        {"channel word MONO", kPrefix + "1_0_0_MONO_melodymelody.wav", false},
        {"empty serial", kPrefix + "_0_0_STEREO_melodyy.wav", false},
        {"empty extension", kPrefix + "1__0_STEREO_melodyy.wav", false},
        {"empty site", kPrefix + "1_0__STEREO_melody.wav", true},
        {"five-digit numbers", kPrefix + "12345_12345_12345_STEREO_.wav", true},
        {"six-digit serial", kPrefix + "123456_1_1_STEREO_.wav", false},
        {"six-digit extension", kPrefix + "1_123456_1_STEREO_.wav", false},
        {"six-digit site", kPrefix + "1_1_123456_STEREO_.wav", false},
        // 52 is the shortest name: an empty site number and remark.
        {"52 characters", kPrefix + "1_0__STEREO_.wav", true},
        {"129 characters", kPrefix + "12345_12345_12345_STEREO_" + Repeat("r", 64) + ".wav", true},
        {"remark of 65", kPrefix + "1_0_0_STEREO_" + Repeat("r", 65) + ".wav", false},
        {"130 characters", kPrefix + "12345_12345_12345_STEREO_" + Repeat("r", 65) + ".wav",
         false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MatchRecFileName(c.name, SearchFields{}, false).has_value(), c.listed) << c.name;
    }
    EXPECT_EQ((kPrefix + "1_0__STEREO_.wav").size(), 52u);
    EXPECT_EQ((kPrefix + "12345_12345_12345_STEREO_" + Repeat("r", 64) + ".wav").size(), 129u);
}

TEST(RecFileNameTest, TimeTokenMustBeARealDateAndTime) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"20160229000000", true},   // leap day
        {"20150229000000", false},  // no leap year
        {"21000229000000", false},  // a century is no leap year
        {"20000229000000", true},   // unless it divides by 400
        {"20161231235959", true},   {"20161301000000", false}, {"20160001000000", false},
        {"20160100000000", false},  {"20160431000000", false}, {"20160405240000", false},
        {"20160405186000", false},  {"20160405185960", false}, {"00000405185457", false},
        // Each piece is read by its leading digits: "5x" is 5 seconds, "x5" is 0.
        {"2016040518545x", true},   {"201604051854x5", true},  {"20160405x85457", true},
        {"201604x5185457", false},
        // ... as atoi reads it: a blank or "+" before the digits, a sign
        // that makes a piece negative is no time.
        {"2016040518 5+7", true},   {"20160405-10000", false}, {"2016040518-100", false},
        {"201604051854-1", false},
    };
    for (const auto& [time, valid] : cases) {
        SCOPED_TRACE(time);
        const std::string name =
            "00001-" + time + "_" + time + "_1_0_0_STEREO_melody.wav";
        EXPECT_EQ(MatchRecFileName(name, SearchFields{}, false).has_value(), valid);
    }
}

TEST(RecFileNameTest, NumberTokensAreReadAsAtoiReadsThem) {
    const auto row = MatchRecFileName(
        "00001-20160405185457_20160405185457_+12_ 34_-5_STEREO_melody.wav", SearchFields{}, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->values[kSerialColumn], 12);
    EXPECT_EQ(row->values[kExtensionColumn], 34);
    EXPECT_EQ(row->values[kSiteColumn], -5);
    EXPECT_EQ(row->Text(kExtensionColumn), " 34") << "shown as spelt";
}

TEST(RecFileNameTest, DateRangeIncludesBothEnds) {
    const SearchFields day = Range({2016, 4, 5, 18, 54, 57, 0}, {2016, 4, 5, 19, 0, 0, 0});
    const auto at = [](const char* time) {
        return "00001-20000101000000_" + std::string(time) + "_1_0_0_STEREO_melody.wav";
    };
    EXPECT_TRUE(MatchRecFileName(at("20160405185457"), day, true));
    EXPECT_TRUE(MatchRecFileName(at("20160405190000"), day, true));
    EXPECT_FALSE(MatchRecFileName(at("20160405185456"), day, true));
    EXPECT_FALSE(MatchRecFileName(at("20160405190001"), day, true));
    // Without dates the range does not count.
    EXPECT_TRUE(MatchRecFileName(at("20200405190001"), day, false));
    // Years compare as years, not as text of another length.
    EXPECT_FALSE(MatchRecFileName(at("20170101000000"), day, true));
}

struct CriterionCase {
    const char* what;
    SearchFields fields;
    std::string name;
    bool listed;
};

SearchFields Criteria(std::string serial, std::string extension, std::string site,
                      std::string remark = "") {
    SearchFields f;
    f.serialNumber = std::move(serial);
    f.extensionNumber = std::move(extension);
    f.siteNumber = std::move(site);
    f.remark = std::move(remark);
    return f;
}

TEST(RecFileNameTest, CriteriaAreSubstringsOfTheNumbersAsSpelt) {
    const std::string n201 = kPrefix + "12_201_1_STEREO_受付.wav";
    const std::string n1 = kPrefix + "12_1_1_STEREO_受付.wav";
    const std::string noRemark = kPrefix + "12_1_1_STEREO_.wav";
    const std::string underscore = kPrefix + "12_1_1_STEREO_a_b.wav";
    const std::vector<CriterionCase> cases = {
        {"extension 1 finds 201", Criteria("", "1", ""), n201, true},
        {"extension 1 finds 1", Criteria("", "1", ""), n1, true},
        {"extension 001 misses 201", Criteria("", "001", ""), n201, false},
        {"extension 001 misses 1", Criteria("", "001", ""), n1, false},
        {"serial 2 in 12", Criteria("2", "", ""), n1, true},
        {"serial 3 not in 12", Criteria("3", "", ""), n1, false},
        {"serial criterion looks at the serial only", Criteria("201", "", ""), n201, false},
        {"site 1", Criteria("", "", "1"), n1, true},
        {"site 2", Criteria("", "", "2"), n1, false},
        {"remark part", Criteria("", "", "", "受"), n201, true},
        {"remark other", Criteria("", "", "", "山"), n201, false},
        {"empty remark, no criterion", Criteria("", "", ""), noRemark, true},
        {"empty remark, any criterion", Criteria("", "", "", "a"), noRemark, false},
        {"remark a_b is one remark", Criteria("", "", "", "a_b"), underscore, true},
        {"remark criterion is exact case", Criteria("", "", "", "A"), underscore, false},
        {"all criteria at once", Criteria("1", "20", "1", "付"), n201, true},
    };
    for (const CriterionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MatchRecFileName(c.name, c.fields, false).has_value(), c.listed);
    }
}

TEST(RecFileNameTest, LengthsCountCp932Bytes) {
    const std::string kanji32 = Repeat("録", 32);   // 64 CP932 bytes, 96 UTF-8 bytes
    const std::string kana64 = Repeat("ｶ", 64);     // half-width: 64 CP932 bytes, 192 UTF-8
    const std::vector<NameCase> cases = {
        {"remark of 32 kanji", kPrefix + "12345_12345_12345_STEREO_" + kanji32 + ".wav", true},
        {"remark of 33 kanji", kPrefix + "1_1_1_STEREO_" + kanji32 + "録.wav", false},
        {"remark of 64 half-width kana", kPrefix + "1_1_1_STEREO_" + kana64 + ".wav", true},
        {"remark of 31 kanji and 3 ASCII", kPrefix + "1_1_1_STEREO_" + Repeat("録", 31) + "abc.wav",
         false},
        // Five CP932 bytes of tag: two ASCII, a full-width digit (two bytes), one ASCII.
        {"tag with a full-width digit",
         "ab０1-20160405185457_20160405185457_0_1_1_STEREO_melody.wav", true},
        {"tag of five full-width digits",
         "０１２３４-20160405185457_20160405185457_0_1_1_STEREO_melody.wav", false},
        // Seven double-byte characters are 14 CP932 bytes, but no date.
        {"time of seven kanji", "00001-20160405185457_録録録録録録録_0_1_1_STEREO_melody.wav",
         false},
        {"time ending in a kanji (second 0)",
         "00001-20160405185457_201604051854録_0_1_1_STEREO_melody.wav", true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MatchRecFileName(c.name, SearchFields{}, false).has_value(), c.listed) << c.name;
    }
    const auto timeKanji = MatchRecFileName(
        "00001-20160405185457_201604051854録_0_1_1_STEREO_melody.wav", SearchFields{}, false);
    ASSERT_TRUE(timeKanji);
    EXPECT_EQ(timeKanji->Text(kRecordedAtColumn), "201604051854録");
    EXPECT_EQ(timeKanji->values[kRecordedAtColumn], 201604051854LL);
}

TEST(RecFileNameTest, EveryNameTheRecorderWritesIsListed) {
    const LocalDateTime start{2026, 12, 14, 9, 5, 7, 0};
    const std::vector<std::vector<std::string>> settings = {
        {"Mic (KM-7T_00123)", "00123", "00201", "00001", ""},
        {"Mic (KM-7T_00123)", "K7T01", "99999", "", "受付_山田.様"},
        {"USB Audio", "00012", "0", "0", "melody"},
        {"KM-7T", "ab０1", "1", "2", Repeat("録", 32)},
        {"KM-7T", "12345678", "123456", "000000001", Repeat("ｶ", 64)},
        {"KM-7T", "00012", "1", "1", "a/b\\c:d*e?f\"g<h>i|j"},
    };
    for (const auto& s : settings) {
        const std::string name = FinalFileName(CaptureFileName(s[0], s[1], s[2], s[3], start), s[4]);
        SCOPED_TRACE(name);
        const auto row = MatchRecFileName(name, SearchFields{}, false);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Text(kRecordedAtColumn), "20261214090507");
        EXPECT_EQ(row->Text(kFileNameColumn), name);
        EXPECT_EQ(row->values[kExtensionColumn], LeadingDigitsValue(s[2]));
        EXPECT_EQ(row->values[kSiteColumn], LeadingDigitsValue(s[3]));
    }
}

struct CompareCase {
    long long a;
    long long b;
    int direction;
    int expected;
};

RecFileRow RowWith(int column, long long value, std::string name = "") {
    RecFileRow row;
    row.values[static_cast<std::size_t>(column)] = value;
    row.fileName = std::move(name);
    return row;
}

TEST(RecFileNameTest, CompareNumbers) {
    const std::vector<CompareCase> cases = {
        {2, 1, kAscending, 1},   {1, 2, kAscending, -1},  {1, 1, kAscending, -1},
        {2, 1, kDescending, -1}, {1, 2, kDescending, 1},  {1, 1, kDescending, 1},
        // The time column needs 64 bits.
        {20160405185457LL, 20160405185456LL, kAscending, 1},
        {20991231235959LL, 19700101000000LL, kDescending, -1},
    };
    for (int column = kSiteColumn; column <= kRecordedAtColumn; ++column) {
        for (const CompareCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "column " << column << ": " << c.a << " vs " << c.b
                                            << " direction " << c.direction);
            EXPECT_EQ(CompareRecFileRows(RowWith(column, c.a), RowWith(column, c.b), column,
                                         c.direction),
                      c.expected);
        }
    }
    // Only the sort column counts.
    RecFileRow a = RowWith(kSiteColumn, 5);
    a.values[kSerialColumn] = 1;
    RecFileRow b = RowWith(kSiteColumn, 1);
    b.values[kSerialColumn] = 9;
    EXPECT_EQ(CompareRecFileRows(a, b, kSiteColumn, kAscending), 1);
    EXPECT_EQ(CompareRecFileRows(a, b, kSerialColumn, kAscending), -1);
}

TEST(RecFileNameTest, CompareFileNamesByteWiseInCp932) {
    const auto row = [](const std::string& name) {
        RecFileRow r = *MatchRecFileName(kPrefix + "1_1_1_STEREO_" + name + ".wav", {}, false);
        return r;
    };
    const std::vector<std::tuple<std::string, std::string, int, int>> cases = {
        {"a", "b", kAscending, -1},  {"a", "b", kDescending, 1}, {"b", "a", kAscending, 1},
        {"B", "a", kAscending, -1},  // exact case: capitals first
        {"a", "a", kAscending, 0},   {"a", "ab", kAscending, -1},
        // CP932 order, which UTF-8 turns round: "Ａ" (82 60) before "あ" (82 A0), though
        // EF BC A1 > E3 81 82; "ｶ" (B6) before "漾" (E0 40), though EF BD B6 > E6 BC BE.
        {"Ａ", "あ", kAscending, -1}, {"あ", "Ａ", kAscending, 1},  {"ｶ", "漾", kAscending, -1},
        {"z", "録", kAscending, -1},
    };
    for (const auto& [x, y, direction, expected] : cases) {
        SCOPED_TRACE(x + " vs " + y);
        EXPECT_EQ(CompareRecFileRows(row(x), row(y), kFileNameColumn, direction), expected);
    }
}

}  // namespace
}  // namespace km7t
