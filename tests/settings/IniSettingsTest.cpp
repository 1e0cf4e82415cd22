/*
 * Checks how settings pass between an INI file in CP932 and a SettingValues. IniSettings reads
 * with 0 and writes with 1 as its first argument, and its last argument selects the device part,
 * the file part or both. The tests either write a file by hand and read it through the store, or
 * write through the store and look at the file with the profile functions or as bytes. The
 * password goes through a DataProtector with a key file in the temporary folder, and the log is
 * kept in memory so that its lines can be counted and searched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "platform/Cp932.h"
#include "platform/ProfileIni.h"
#include "settings/IniSettings.h"

namespace km7t {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class IniSettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path ini = dir / "QVMKM7TRecorderEx.ini";
    DataProtector protector{dir / "key" / "protect.key"};
    MemoryLogSink log;
    // The store is built from the path, the protector and the log, so it has to stay below them.
    IniStore store{ini, DefaultSettings("/home/op/KM7T"), protector, log};

    // Each reading starts from a new SettingValues, so nothing from an earlier reading can pass
    // for a value of the file.
    SettingValues Read(int part = kAllParts) {
        SettingValues v;
        store.IniSettings(0, v, part);
        return v;
    }
};

TEST_F(IniSettingsTest, MissingFileReadsAllDefaultsAndWritingCreatesEveryKey) {
    ASSERT_FALSE(store.FileExists());
    const SettingValues v = Read();
    EXPECT_EQ(v, DefaultSettings("/home/op/KM7T"));
    EXPECT_EQ(v.RecFileLocalPcFolder, "/home/op/KM7T");
    EXPECT_EQ(v.MonitorSysFolder, "/home/op/KM7T/monitor");

    SettingValues w = v;
    store.IniSettings(1, w, kAllParts);
    ASSERT_TRUE(store.FileExists());
    // Going through the key table covers each key in it: one that was not written would return the
    // marker "<missing>".
    for (const SettingKey& k : kSettingKeys) {
        EXPECT_EQ(GetPrivateProfileString(k.section, k.key, "<missing>", ini).find("<missing>"),
                  std::string::npos)
            << k.key;
    }
    // An empty password is stored as empty text, not in protected form.
    EXPECT_EQ(GetPrivateProfileString("FTPServerInfo", "FtpPassword", "x", ini), "");
    EXPECT_EQ(Read(), v);
}

TEST_F(IniSettingsTest, JapaneseTextRoundTripsAndIsCp932OnDisk) {
    SettingValues v = Read();
    v.RecFilePreRemark = "営業部テスト";
    v.BaseNumber = "00012";
    v.RecMode = 2;
    v.FtpFolder = "/録音/2026";
    store.IniSettings(1, v, kAllParts);

    const std::string bytes = ReadBytes(ini);
    // The bytes are searched directly, because reading through the store would decode them and
    // hide the encoding.
    EXPECT_NE(bytes.find("RecFilePreRemark=" + Utf8ToCp932("営業部テスト")), std::string::npos);
    EXPECT_EQ(bytes.find("営業部"), std::string::npos) << "no UTF-8 on disk";
    // The program writes the keys in table order.
    EXPECT_LT(bytes.find("BaseNumber="), bytes.find("ExtensionNumber="));
    EXPECT_LT(bytes.find("[DevInfoMain]"), bytes.find("[FTPServerInfo]"));

    const SettingValues back = Read();
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.BaseNumber, "00012") << "leading zeros stay";
}

TEST_F(IniSettingsTest, PartSelectorLimitsReadsAndWrites) {
    WriteBytes(ini, "[DevInfoRecCond]\nRecMode=1\n[RecFileInfo]\nSaveLocation=1\n");
    SettingValues v;
    // The 7 differs from the 1 in the file, so reading the wrong part would show.
    v.SaveLocation = 7;
    store.IniSettings(0, v, kDevicePart);
    EXPECT_EQ(v.RecMode, 1);
    EXPECT_EQ(v.SaveLocation, 7) << "file part untouched";

    // These defaults hold RecMode 0, so writing the device part by mistake would replace the 1 in
    // the file.
    SettingValues w = DefaultSettings("/w");
    w.RecFilePreRemark = "only-file";
    store.IniSettings(1, w, kFilePart);
    // BaseNumber belongs to the device part and so must not appear in the file.
    EXPECT_EQ(GetPrivateProfileString("DevInfoMain", "BaseNumber", "<none>", ini), "<none>");
    EXPECT_EQ(GetPrivateProfileString("RecFileInfo", "RecFilePreRemark", "", ini), "only-file");
    EXPECT_EQ(GetPrivateProfileInt("DevInfoRecCond", "RecMode", -1, ini), 1) << "kept";
}

TEST_F(IniSettingsTest, HandEditedFileKeysInOtherCaseAndOddValues) {
    WriteBytes(ini,
               "[devinfomain]\r\nbasenumber=00012\r\nEXTENSIONNUMBER=123\r\n"
               "[FtpServerInfo]\r\nftpport=70000\r\n"
               "[DEVINFORECCOND]\r\nRecMode=3\r\nRecFormat=-1\r\nRecTimesMin=-5\r\n"
               "RecStopInterval=0\r\nRecTimesMax=5000000\r\n"
               "[RecFileInfo]\r\nRecAlarmDiskSpace=3\r\n"
               "[DevInfoVolume]\r\nRecVolMaster=250\r\nPlayVolAppSend=-1\r\nRecVolSend=100\r\n");
    SettingValues v = Read();
    EXPECT_EQ(v.BaseNumber, "00012");
    EXPECT_EQ(v.ExtensionNumber, "123");
    // 70000 - 65536 = 4464. The port is reduced, not replaced by its default, and does not count
    // among the range messages below.
    EXPECT_EQ(v.FtpPort, 4464) << "70000 keeps its low 16 bits";
    EXPECT_EQ(v.RecMode, 0) << "outside 0..2: default";
    EXPECT_EQ(v.RecFormat, 1) << "outside 0..1: default";
    EXPECT_EQ(v.RecTimesMin, 10) << "negative time: default";
    // Zero is a valid interval and is kept; only the negative time above falls back to its
    // default.
    EXPECT_EQ(v.RecStopInterval, 0);
    EXPECT_EQ(v.RecTimesMax, DefaultSettings("/w").RecTimesMax) << "beyond a timer's reach";
    EXPECT_EQ(v.RecAlarmDiskSpace, 3);
    EXPECT_EQ(v.RecVolMaster, 30) << "volumes go from 0 to 100";
    EXPECT_EQ(v.PlayVolAppSend, DefaultSettings("/w").PlayVolAppSend);
    EXPECT_EQ(v.RecVolSend, 100);

    // Each odd value is logged once per run, not at every reading.
    Read();
    int rangeLines = 0;
    for (const auto& [text, no] : log.lines()) {
        if (text.find("範囲外") != std::string::npos) {
            ++rangeLines;
            EXPECT_EQ(no, -1);
        }
    }
    // The six are RecMode, RecFormat, RecTimesMin, RecTimesMax, RecVolMaster and PlayVolAppSend. A
    // second round of messages from the second reading would make twelve.
    EXPECT_EQ(rangeLines, 6);

    // The reduced port is what goes back to the file, so the 70000 is gone after the first write.
    store.IniSettings(1, v, kFilePart);
    EXPECT_EQ(GetPrivateProfileString("FTPServerInfo", "FtpPort", "", ini), "4464");
}

// The re-delivery switch: on unless the file says 0; anything but 0 or 1
// is a hand-edited value that takes the default (and is logged once).
TEST_F(IniSettingsTest, AutoRetransferIsOnUnlessTheFileSaysZero) {
    struct Case {
        const char* file;  // the [RecFileInfo] line, "" for none
        std::int32_t value;
        bool logged;
    };
    for (const Case& c : {Case{"", 1, false}, Case{"AutoRetransfer=0", 0, false},
                          Case{"autoretransfer=1", 1, false}, Case{"AutoRetransfer=2", 1, true},
                          Case{"AutoRetransfer=-1", 1, true}}) {
        SCOPED_TRACE(c.file);
        // A new log and a new store for each case keep the once-only logging of one case from
        // affecting the count of the next.
        MemoryLogSink fresh;
        IniStore reader{ini, DefaultSettings("/home/op/KM7T"), protector, fresh};
        WriteBytes(ini, std::string("[RecFileInfo]\r\n") + c.file + "\r\n");
        SettingValues v;
        reader.IniSettings(0, v, kFilePart);
        EXPECT_EQ(v.AutoRetransfer, c.value);
        EXPECT_EQ(fresh.lines().size(), c.logged ? 1u : 0u);
        SettingValues device;
        // Reading the device part must leave this marker alone, although the file may hold the
        // key.
        device.AutoRetransfer = 7;
        reader.IniSettings(0, device, kDevicePart);
        EXPECT_EQ(device.AutoRetransfer, 7) << "a key of the file part";
    }
    // Written with the other keys of its section; the shared block has no
    // field for it.
    SettingValues off = DefaultSettings("/w");
    off.AutoRetransfer = 0;
    store.IniSettings(1, off, kFilePart);
    EXPECT_EQ(GetPrivateProfileString("RecFileInfo", "AutoRetransfer", "", ini), "0");
    // Comparing with a std::string compares the text of the key, not the address of a literal.
    const auto key = std::find_if(kSettingKeys.begin(), kSettingKeys.end(),
                                  [](const SettingKey& k) { return k.key == std::string("AutoRetransfer"); });
    ASSERT_NE(key, kSettingKeys.end());
    // A field size of 0 marks a key that has no place in the shared block.
    EXPECT_EQ(key->fieldSize, 0u);
}

TEST_F(IniSettingsTest, TextLongerThanItsFieldIsCutAtACharacterBoundary) {
    // In CP932 the extension takes 2 digits and 2 kanji of 2 bytes, 6 bytes in all. Five are
    // allowed, so 4 are kept; the plain digits of the base number fill all five.
    WriteBytes(ini, "[DevInfoMain]\nBaseNumber=1234567\nExtensionNumber=" +
                        Utf8ToCp932("12漢字") + "\n");
    const SettingValues v = Read(kDevicePart);
    EXPECT_EQ(v.BaseNumber, "12345");
    EXPECT_EQ(v.ExtensionNumber, "12漢") << "5 bytes would split the second kanji";
}

TEST_F(IniSettingsTest, PasswordIsStoredProtectedAndPlainTextIsAccepted) {
    // A file written by hand or by an older version holds the plain text.
    WriteBytes(ini, "[FTPServerInfo]\nFtpPassword=pa55;word\n");
    SettingValues v = Read(kFilePart);
    // The semicolon is part of the value and does not start a comment.
    EXPECT_EQ(v.FtpPassword, "pa55;word");

    // Writing the value just read turns the plain text in the file into its protected form.
    store.IniSettings(1, v, kFilePart);
    const std::string stored = GetPrivateProfileString("FTPServerInfo", "FtpPassword", "", ini);
    EXPECT_NE(stored, "pa55;word");
    // The whole file is searched for a piece of the password, so a copy left anywhere in it would
    // be found.
    EXPECT_EQ(ReadBytes(ini).find("pa55"), std::string::npos);
    // The stored text must lead back to the password, which shows that it was protected and not
    // merely dropped.
    EXPECT_EQ(protector.Unprotect(stored), std::optional<std::string>("pa55;word"));
    EXPECT_EQ(Read(kFilePart).FtpPassword, "pa55;word");

    for (const auto& [text, no] : log.lines())
        EXPECT_EQ(text.find("pa55"), std::string::npos) << "never logged";
}

TEST_F(IniSettingsTest, PasswordThatCannotBeProtectedIsNeverWrittenInTheClear) {
    // The key file's folder is a regular file: no key can be created.
    WriteBytes(dir / "blocker", "");
    DataProtector broken(dir / "blocker" / "protect.key");
    IniStore brokenStore(ini, DefaultSettings("/w"), broken, log);
    SettingValues v = DefaultSettings("/w");
    v.FtpPassword = "topsecret";
    // The call returns normally although the password cannot be protected; the failure is seen
    // only in the log line with -1.
    brokenStore.IniSettings(1, v, kFilePart);
    EXPECT_EQ(ReadBytes(ini).find("topsecret"), std::string::npos);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().second, -1);
}

}  // namespace
}  // namespace km7t
