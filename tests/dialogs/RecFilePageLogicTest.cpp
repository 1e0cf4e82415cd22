// The recording-file page's logic over a fake page: filling and storing the
// settings through a real INI file, the port and address rules, the remark
// filter, the local folder and the re-transfer.
#include <gtest/gtest.h>

#include "RecFilePageFixture.h"

namespace km7t {
namespace {

using test::FakeRecFilePage;
using test::ReadBytes;
using test::WriteBytes;

// The fill constructor of std::string repeats a single char, while one あ takes several bytes. A
// count of zero or less gives an empty text.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The settings are set in memory only. A test that needs an INI file writes it itself, and the
// last test relies on none existing until OK.
class RecFilePageLogicTest : public test::RecFilePageFixture {
protected:
    FakeRecFilePage view;

    void SetUp() override {
        // gtest runs only this override, so the base's SetUp has to be called here, and before the
        // assignments so that it cannot undo them.
        RecFilePageFixture::SetUp();
        settings.SaveLocation = kSaveFtp;
        settings.RecFileLocalPcFolder = (dir / "録音").string();
        settings.RecFileDestruction = 1;
        settings.RecFilePreRemark = "営業部";
        settings.RecAlarmDiskSpace = 2;
        // Three numbers on purpose: the page has to fill in the fourth, giving 192.168.1.0.
        settings.FtpIPAddress = "192.168.1";
        settings.FtpUserName = "rec-user";
        settings.FtpPassword = "pw-of-30-characters-at-most";
        settings.FtpFolder = "/calls";
        settings.FtpPort = 2121;
        settings.FtpPassive = 1;
        settings.FtpsMode = 2;
        // Differs from the 3 that the re-transfer test expects, so a timeout taken from the wrong
        // settings shows up there.
        settings.FtpTimeOut = 7;
        settings.FtpCaFile = "/etc/km7t/ca.pem";
    }
};

TEST_F(RecFilePageLogicTest, TheControlsShowTheSettingsAndTheSessionGetsTheFields) {
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();

    EXPECT_FALSE(view.Checked(IDC_RECFILE_LOCAL));
    EXPECT_TRUE(view.Checked(IDC_RECFILE_FTP));
    EXPECT_EQ(view.Text(IDC_RECFILE_LOCAL_FOLDER), settings.RecFileLocalPcFolder);
    // Missing numbers of the address read 0.
    EXPECT_EQ(view.Text(IDC_RECFILE_FTP_ADDRESS), "192.168.1.0");
    EXPECT_EQ(view.Text(IDC_RECFILE_FTP_USER), "rec-user");
    EXPECT_EQ(view.Text(IDC_RECFILE_FTP_PASSWORD), "pw-of-30-characters-at-most");
    EXPECT_EQ(view.Port(), 2121);
    EXPECT_TRUE(view.Checked(IDC_RECFILE_FTP_PASSIVE));
    EXPECT_EQ(view.CurSel(IDC_RECFILE_FTP_TLS), 2);
    EXPECT_EQ(view.Text(IDC_RECFILE_FTP_FOLDER), "/calls");
    // The setting picks one button of a pair: 1 checks the discard button, and the keep button is
    // stored as 0 in the next test.
    EXPECT_FALSE(view.Checked(IDC_RECFILE_KEEP));
    EXPECT_TRUE(view.Checked(IDC_RECFILE_DISCARD));
    EXPECT_EQ(view.CurSel(IDC_RECFILE_DISK_ALARM), 2);
    EXPECT_EQ(view.Text(IDC_RECFILE_REMARK), "営業部");

    EXPECT_TRUE(view.IsEnabled(IDC_RECFILE_FTP_CONNECT));
    EXPECT_FALSE(view.IsEnabled(IDC_RECFILE_FTP_DISCONNECT));
    EXPECT_FALSE(view.IsEnabled(IDC_RECFILE_CHOOSE_FTP));
    // Nothing waits in the temporary folder.
    EXPECT_FALSE(view.IsEnabled(IDC_RECFILE_RETRANSFER));
    EXPECT_EQ(view.Text(IDC_RECFILE_LEFT_COUNT), "残ファイル数 0");

    // Must be an ASSERT, because the next line goes through the pointer.
    ASSERT_NE(page.ftpClient(), nullptr);
    EXPECT_EQ(page.ftpClient()->Folder(), "/calls");
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(RecFilePageLogicTest, OkWritesTheFileSectionsOnlyAndPublishesThem) {
    // What the device page and the operator's own lines hold stays byte for
    // byte.
    const std::string before =
        "[DevInfoMain]\r\nBaseNumber=12345\r\n; kept\r\n[VoiceDetect]\r\nVoiceOnLevel=-50\r\n";
    // The file starts without either section of this page, so whatever OK adds has to follow the
    // old text.
    WriteBytes(iniFile, before);
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();

    // Both buttons of each pair are set, so the test does not lean on the fake page to keep them
    // exclusive.
    view.SetCheck(IDC_RECFILE_LOCAL, true);
    view.SetCheck(IDC_RECFILE_FTP, false);
    view.SetCheck(IDC_RECFILE_KEEP, true);
    view.SetCheck(IDC_RECFILE_DISCARD, false);
    view.SetCurSel(IDC_RECFILE_DISK_ALARM, 0);
    view.SetText(IDC_RECFILE_FTP_ADDRESS, "10.1.2.3");
    view.SetText(IDC_RECFILE_FTP_PASSWORD, "new secret");
    view.SetPort(990);
    view.SetText(IDC_RECFILE_REMARK, "総務");
    page.OnOK();

    // These fields are compared with literals first, because the copy then serves as the expected
    // value for the reread file and for the published settings.
    SettingValues expected = settings;  // the page's copy after OK
    EXPECT_EQ(expected.SaveLocation, kSaveLocal);
    EXPECT_EQ(expected.RecFileDestruction, 0);
    EXPECT_EQ(expected.RecAlarmDiskSpace, 0);
    EXPECT_EQ(expected.FtpIPAddress, "10.1.2.3");
    EXPECT_EQ(expected.FtpPassword, "new secret");
    EXPECT_EQ(expected.FtpPort, 990);
    EXPECT_EQ(expected.RecFilePreRemark, "総務");
    // Shown greyed, written back as they were.
    EXPECT_EQ(expected.FtpsMode, 2);
    EXPECT_EQ(expected.FtpPassive, 1);
    EXPECT_EQ(expected.FtpTimeOut, 7);
    EXPECT_EQ(expected.FtpCaFile, "/etc/km7t/ca.pem");

    const std::string after = ReadBytes(iniFile);
    // Stops the test if the old text is damaged. With a file shorter than before, the substr below
    // would throw.
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << after;
    const std::string added = after.substr(before.size());
    // Position 0 means that the new section begins directly after the old last line, with no blank
    // line between.
    EXPECT_EQ(added.find("[RecFileInfo]"), 0u) << added;
    EXPECT_NE(added.find("[FTPServerInfo]"), std::string::npos);
    // The open prefix matches any section whose name starts with Dev, so a second [DevInfoMain]
    // would be caught too.
    EXPECT_EQ(added.find("[Dev"), std::string::npos);
    EXPECT_EQ(added.find("new secret"), std::string::npos) << "the password is stored protected";

    // The file reads back as the page stored it.
    SettingValues reread = DefaultSettings(dir.path());
    // The 0 reads the file. Only keys of kFilePart may reach reread, although the file also holds
    // device and voice lines.
    ini.IniSettings(0, reread, kFilePart);
    SettingValues expectedFilePart = DefaultSettings(dir.path());
    for (const SettingKey& key : kSettingKeys) {
        if (key.part != kFilePart) continue;
        // A key points to a text member or to an integer member. The pointers are tested first
        // because going through a null member pointer is undefined.
        if (key.text) expectedFilePart.*key.text = expected.*key.text;
        if (key.integer) expectedFilePart.*key.integer = expected.*key.integer;
    }
    EXPECT_EQ(reread, expectedFilePart);

    ASSERT_EQ(control.published.size(), 1u);
    EXPECT_EQ(control.published[0].direction, 1);
    EXPECT_EQ(control.published[0].part, kFilePart);
    EXPECT_EQ(control.published[0].values, expected);
    // OK also ends the page's FTP session; after OnInitDialog the client was there.
    EXPECT_EQ(page.ftpClient(), nullptr);
}

// With no matching entry the selection is -1. OnOK has to take that as no choice and leave the 3
// alone, not store -1.
TEST_F(RecFilePageLogicTest, AnAlarmValueTheListDoesNotHoldIsKept) {
    settings.RecAlarmDiskSpace = 3;  // a hand-edited file: 500,000 MB
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    EXPECT_EQ(view.CurSel(IDC_RECFILE_DISK_ALARM), -1);
    page.OnOK();
    EXPECT_EQ(settings.RecAlarmDiskSpace, 3);
}

// Two rules meet here. A value above 65535 becomes 65535, even with 30 digits, where a plain
// integer conversion would overflow. A text longer than five characters loses one leading zero per
// call: 012345 gives 12345, seven zeros give six, and 00021 stays. Empty text stays empty.
TEST(RecFilePagePort, EveryEditKeepsThePortInRange) {
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"70000", "65535"},   {"012345", "12345"}, {"065536", "65535"}, {"65535", "65535"},
        {"65536", "65535"},   {"0", "0"},          {"00021", "00021"},  {"", ""},
        {"999999", "65535"},  {"0000000", "000000"},
        {"123456789012345678901234567890", "65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(CorrectPortText(c.typed), c.shown) << c.typed;
}

// Parsing never fails; it repairs. In 300.1.x.-4 the 300 is cut to 255, while x and -4 become 0,
// giving 255.1.0.0. Missing numbers become 0 and a fifth is dropped.
TEST(RecFilePageAddress, TheIniTextReadsAsFourNumbers) {
    const struct {
        const char* ini;
        const char* shown;
    } cases[] = {
        {"192.168.10.20", "192.168.10.20"}, {"10.0", "10.0.0.0"},       {"", "0.0.0.0"},
        {"1.2.3.4.5", "1.2.3.4"},           {"300.1.x.-4", "255.1.0.0"}, {"0.0.0.0", "0.0.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatIpAddress(ParseIpAddress(c.ini)), c.shown) << c.ini;
}

// A refused character costs one box each, so a:b*c? gives three. Text that is only too long is cut
// without a box, and by whole characters: 33 of two bytes become 32, exactly 64 bytes.
TEST_F(RecFilePageLogicTest, TheRemarkLosesEachRefusedCharacterWithOneBoxEach) {
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    const struct {
        std::string typed;
        std::string kept;
        std::size_t boxes;
    } cases[] = {
        {"営業/部", "営業部", 1},
        {"a:b*c?", "abc", 3},
        {"日本語のメモ（二課）", "日本語のメモ（二課）", 0},
        // 33 double-byte characters are 66 CP932 bytes: the field takes 64.
        {Repeat("あ", 33), Repeat("あ", 32), 0},
    };
    for (const auto& c : cases) {
        // The boxes pile up over the cases, so each case counts only those added since this point.
        const std::size_t before = boxes.texts().size();
        view.SetText(IDC_RECFILE_REMARK, c.typed);
        page.OnRemarkChanged();
        EXPECT_EQ(view.Text(IDC_RECFILE_REMARK), c.kept);
        const auto texts = boxes.texts();
        ASSERT_EQ(texts.size() - before, c.boxes) << c.typed;
        for (std::size_t i = before; i < texts.size(); ++i) EXPECT_EQ(texts[i], "不正な文字です\n");
    }
}

TEST_F(RecFilePageLogicTest, TheLocalFolderChangesOnlyByTheChooser) {
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    // The answers are used in order: the first call is a cancelled chooser and must leave the
    // field alone, the second picks a folder.
    folders.answers = {std::nullopt, std::string("/srv/録音")};
    page.OnChooseLocalFolder();
    EXPECT_EQ(view.Text(IDC_RECFILE_LOCAL_FOLDER), settings.RecFileLocalPcFolder);
    page.OnChooseLocalFolder();
    EXPECT_EQ(view.Text(IDC_RECFILE_LOCAL_FOLDER), "/srv/録音");
    ASSERT_EQ(folders.requests.size(), 2u);
    EXPECT_EQ(folders.requests[0].title, "録音ファイル保存フォルダー選択");
    EXPECT_EQ(folders.requests[0].selected, settings.RecFileLocalPcFolder);
    // The field already shows the new folder here, yet the settings still equal the old one: the
    // choice reaches them only through OK.
    EXPECT_EQ(folders.requests[1].selected, settings.RecFileLocalPcFolder);
    page.OnOK();
    EXPECT_EQ(settings.RecFileLocalPcFolder, "/srv/録音");
}

TEST_F(RecFilePageLogicTest, TheReTransferTakesTheUnsavedValuesAndTheCountFollowsIt) {
    for (const char* name : {"a.wav", "b.wav"}) WriteBytes(temp / name, "RIFF");
    // Kept to prove at the end that neither re-transfer run changed the settings.
    const SettingValues opened = settings;
    RecFilePageLogic page(Parts(), view);
    page.OnInitDialog();
    EXPECT_TRUE(view.IsEnabled(IDC_RECFILE_RETRANSFER));
    EXPECT_EQ(view.Text(IDC_RECFILE_LEFT_COUNT), "残ファイル数 2");

    // Changed on the page, not stored.
    view.SetCheck(IDC_RECFILE_FTP, false);
    view.SetCheck(IDC_RECFILE_LOCAL, true);
    view.SetText(IDC_RECFILE_LOCAL_FOLDER, "/srv/out");
    view.SetText(IDC_RECFILE_FTP_ADDRESS, "10.0.0.9");
    view.SetText(IDC_RECFILE_FTP_PASSWORD, "typed-now");
    view.SetPort(2100);
    inUse.capturePath = (temp / "a.wav").string();

    std::optional<ReTransferRequest> seen;
    // Stands in for the dialog and runs inside OnReTransfer. The request is moved out last,
    // because the checks and callbacks before it still use it.
    reTransferDialog = [&](ReTransferRequest r) {
        // The run delivers one file; the dialog reports its start and end.
        std::filesystem::remove(temp / "b.wav");
        EXPECT_EQ(r.filesInUse().capturePath, inUse.capturePath);
        r.runChanged(true, false);
        r.runChanged(false, true);
        seen = std::move(r);
    };
    page.OnReTransfer();

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->tempFolder, temp);
    // This refers into seen, which the second OnReTransfer below overwrites, so the checks of the
    // record and of runChanges have to come before that call.
    const RecFileInfoRecord& r = seen->record;
    EXPECT_EQ(r.nIndex, 0);
    EXPECT_EQ(r.bIsReady, 0);
    EXPECT_EQ(r.nSaveLocation, kSaveLocal);
    // The record names no single file; the folder to work through travels beside it as tempFolder.
    EXPECT_TRUE(r.szTempPath.empty());
    EXPECT_TRUE(r.szFileName.empty());
    EXPECT_EQ(r.szLocalPath, "/srv/out");
    EXPECT_EQ(r.szFtpIPAddress, "10.0.0.9");
    EXPECT_EQ(r.szFtpFolder, "/calls");
    EXPECT_EQ(r.wFtpPort, 2100);
    EXPECT_EQ(r.szFtpUserName, "rec-user");
    EXPECT_TRUE(r.szFtpPassword.empty()) << "the password goes separately";
    EXPECT_EQ(seen->password, "typed-now");
    EXPECT_EQ(r.nFtpPassive, 1);
    EXPECT_EQ(r.nFtpsMode, 2);
    EXPECT_EQ(r.szFtpCaFile, "/etc/km7t/ca.pem");
    EXPECT_EQ(r.nFtpTimeOut, 3) << "FtpTimeOut of the live settings";
    EXPECT_EQ(r.pControl, &log);
    EXPECT_EQ(runChanges, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));

    // The file in use counts as well: b.wav is gone, and a.wav alone makes the 1.
    EXPECT_EQ(view.Text(IDC_RECFILE_LEFT_COUNT), "残ファイル数 1");
    EXPECT_TRUE(view.IsEnabled(IDC_RECFILE_RETRANSFER));
    std::filesystem::remove(temp / "a.wav");
    page.OnReTransfer();
    EXPECT_EQ(view.Text(IDC_RECFILE_LEFT_COUNT), "残ファイル数 0");
    EXPECT_FALSE(view.IsEnabled(IDC_RECFILE_RETRANSFER));

    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Open 再転送画面", "Close 再転送画面",
                                                    "Open 再転送画面", "Close 再転送画面"}));
    EXPECT_EQ(settings, opened) << "nothing is stored before OK";
    EXPECT_TRUE(control.published.empty());
    // This test never wrote the INI file, so its mere existence would mean that the page had
    // stored something.
    EXPECT_FALSE(std::filesystem::exists(iniFile));
}

}  // namespace
}  // namespace km7t
