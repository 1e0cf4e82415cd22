#include "settings/RecordingFileNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Cp932.h"

namespace km7t {
namespace {

const LocalDateTime kStart{2018, 2, 9, 12, 34, 56, 789};
const std::string kAdapter = "KM-7T_00012";

// The name cut at "_" as the player's search does (the remark may hold "_",
// so only the first six cuts are fields).
std::vector<std::string> Fields(const std::string& name) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (int i = 0; i < 6; ++i) {
        const std::size_t to = name.find('_', from);
        if (to == std::string::npos) break;
        fields.push_back(name.substr(from, to - from));
        from = to + 1;
    }
    fields.push_back(name.substr(from));
    return fields;
}

TEST(RecordingFileNamesTest, WorkedExample) {
    const std::string capture = CaptureFileName(kAdapter, "00012", "00201", "00001", kStart);
    EXPECT_EQ(capture, "00012-20180209123456_20180209123456_12_201_1_STEREO_.wav");

    const std::string remark = RemarkForMode(0, "test", "window");
    EXPECT_EQ(FinalFileName(capture, remark),
              "00012-20180209123456_20180209123456_12_201_1_STEREO_test.wav");
}

TEST(RecordingFileNamesTest, DeviceWithoutAdapterNameGivesForeignTagAndSerialZero) {
    for (const char* device : {"", "Mic (USB Audio)", "KM7T_00012", "km-7t_00012"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(CaptureFileName(device, "00012", "00201", "00001", kStart),
                  "xKM7T-20180209123456_20180209123456_0_201_1_STEREO_.wav");
    }
    // "KM-7T" anywhere in the name makes it the adapter.
    EXPECT_EQ(Fields(CaptureFileName("Mic (KM-7T_00123)", "00123", "1", "2", kStart))[0],
              "00123-20180209123456");
}

TEST(RecordingFileNamesTest, TimeFieldsArePaddedAndEqual) {
    const LocalDateTime early{2019, 1, 2, 3, 4, 5, 0};
    const auto fields = Fields(CaptureFileName(kAdapter, "00012", "0", "0", early));
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0], "00012-20190102030405");
    EXPECT_EQ(fields[1], "20190102030405");
    const LocalDateTime late{2099, 12, 31, 23, 59, 59, 999};
    EXPECT_EQ(Fields(CaptureFileName(kAdapter, "00012", "0", "0", late))[1], "20991231235959");
}

// How SerialNumber, ExtensionNumber and BaseNumber show in the name: the tag
// (field 0 up to "-") and the three number fields.
TEST(RecordingFileNamesTest, NumberFieldsTable) {
    const struct Case {
        const char* serial;
        const char* extension;
        const char* base;
        const char* tag;
        const char* numbers;  // fields 4 to 6 joined by "_"
    } cases[] = {
        // leading zeros stay in the tag and go in the numbers
        {"00012", "00201", "00001", "00012", "12_201_1"},
        {"00000", "00000", "00000", "00000", "0_0_0"},
        {"99999", "99999", "99999", "99999", "99999_99999_99999"},
        {"1", "2", "3", "1", "1_2_3"},  // short values are not padded
        {"", "", "", "", "0_0_0"},
        // over-long values: only the first 5 characters count
        {"1234567", "00012345", "987654321", "12345", "12345_12_98765"},
        {"000000000001", "000001", "100000", "00000", "0_0_10000"},
        // read as atoi reads them: blanks and "+" skipped, stop at the first
        // non-digit; a negative value is no number field and gives 0
        {"12ab3", "7x", "ab12", "12ab3", "12_7_0"},
        {" 12", "+12", "-12", " 12", "12_12_0"},
        {"+0042", " \t+5", "+-1", "+0042", "42_5_0"},
        {"\t12", "- 5", " -0", "-12", "0_0_0"},  // the tag's "-" from the tab is a sign
        {"１２３", "１２", "0１", "１２", "0_0_0"},  // full-width digits are no digits
        // the tag never holds a path, a field separator or a ".wav"
        {"../x", "1", "1", "---x", "0_1_1"},
        {"1/2\\3", "1", "1", "1-2-3", "1_1_1"},
        {"a:*?\"", "1", "1", "a----", "0_1_1"},
        {"<>|", "1", "1", "---", "0_1_1"},
        {"1_2_3", "1", "1", "1-2-3", "1_1_1"},
        {".wav", "1", "1", "-wav", "0_1_1"},
        {"\t\r\n\x7f"
         "5",
         "1", "1", "----5", "0_1_1"},
        // double-byte characters count two bytes and are never split
        {"テスト", "1", "1", "テス", "0_1_1"},
        {"1テスト", "1", "1", "1テス", "1_1_1"},
        {"12テ3", "1", "1", "12テ3", "12_1_1"},
        {"1234テ", "1", "1", "1234", "1234_1_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " / " + c.extension + " / " + c.base);
        const std::string name = CaptureFileName(kAdapter, c.serial, c.extension, c.base, kStart);
        const auto fields = Fields(name);
        ASSERT_EQ(fields.size(), 7u) << name;
        EXPECT_EQ(fields[0], std::string(c.tag) + "-20180209123456");
        EXPECT_EQ(fields[2] + "_" + fields[3] + "_" + fields[4], c.numbers);
        EXPECT_EQ(fields[5], "STEREO");
        EXPECT_EQ(fields[6], ".wav");
        EXPECT_LE(Cp932Length(c.tag), kNameNumberBytes);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find(".wav"), name.size() - 4);
    }
}

TEST(RecordingFileNamesTest, FinalNameTable) {
    const std::string capture = "00012-20180209123456_20180209123456_12_201_1_STEREO_.wav";
    const std::string stem = "00012-20180209123456_20180209123456_12_201_1_STEREO_";
    const struct Case {
        std::string capture;
        std::string remark;
        std::string final;
    } cases[] = {
        {capture, "test", stem + "test.wav"},
        {capture, "", stem + ".wav"},  // "STEREO_" right before ".wav"
        {capture, "お客様_a.b", stem + "お客様_a.b.wav"},
        {capture, ".wav", stem + ".wav.wav"},
        // a remark from a hand-edited file never makes the name a path
        {capture, "../../etc/x", stem + "..-..-etc-x.wav"},
        {capture, "a\\b:c*d?e\"f<g>h|i\tj", stem + "a-b-c-d-e-f-g-h-i-j.wav"},
        // the cut is at the first ".wav", in exact case
        {"a.wav.wav", "r", "ar.wav"},
        {"a.WAV_.wav", "r", "a.WAV_r.wav"},
        {"no-extension", "r", "no-extensionr.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture + " + " + c.remark);
        EXPECT_EQ(FinalFileName(c.capture, c.remark), c.final);
    }
}

TEST(RecordingFileNamesTest, RemarkFollowsRecordingMode) {
    EXPECT_EQ(RemarkForMode(0, "pre", "window"), "pre");
    EXPECT_EQ(RemarkForMode(0, "", "window"), "");
    EXPECT_EQ(RemarkForMode(1, "pre", "window"), "window");
    EXPECT_EQ(RemarkForMode(2, "pre", "window"), "window");
    EXPECT_EQ(RemarkForMode(2, "pre", ""), "");
}

}  // namespace
}  // namespace km7t
