// The recording-file page itself on the offscreen platform, in a plain
// dialog as the sheet's tab: its controls, the port and address as typed,
// the remark with the real message box, and OK through the widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "RecFilePageFixture.h"
#include "delivery/MoverTestSupport.h"
#include "dialogs/CImeOffEdit.h"
#include "dialogs/CKM7TPropSetRecFileInfo.h"
#include "dialogs/CKM7TReTransferFileDlg.h"
#include "platform/MessagePump.h"
#include "platform/QtMessageBox.h"
#include "platform/VirtualTimerService.h"
#include "platform_qt/QtTestSupport.h"

namespace km7t {
namespace {

// Hosts the real page widget in a dialog that owns it through Qt's parent link, so no test deletes
// it. The dialog is destroyed before the base fixture's members, which the page refers to through
// Parts().
class RecFilePageGuiTest : public test::RecFilePageFixture {
protected:
    QDialog dialog;
    CKM7TPropSetRecFileInfo* page = nullptr;

    void SetUp() override {
        RecFilePageFixture::SetUp();
        // Fixed here because the tests expect the drop-down text that belongs to 2 and find 2
        // again after OK.
        settings.FtpsMode = 2;
        settings.FtpPort = 21;
        settings.RecFilePreRemark = "";
    }
    // Call once, after the settings and recordings are prepared: OnInitDialog fills the controls
    // from the settings and counts the waiting files. The page pointer is null before this.
    void Open(IMessageBoxService* shownBy = nullptr) {
        page = new CKM7TPropSetRecFileInfo(Parts(shownBy), &dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(page);
        page->OnInitDialog();
    }
    template <class W>
    W* Get(int id) const {
        auto* w = qobject_cast<W*>(page->Control(id));
        // The cast gives null for an id whose widget has another class. EXPECT is used because
        // ASSERT returns without a value and cannot stand in a function that returns one.
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
};

// Checks the state right after opening: nothing is connected, so disconnecting and choosing a
// server folder are off, and with an empty temp folder so is the re-transfer.
TEST_F(RecFilePageGuiTest, EveryControlIsNamedAndStartsAsTheSettingsSay) {
    Open();
    const struct {
        int id;
        const char* name;
        bool enabled;
    } controls[] = {
        {IDC_RECFILE_LOCAL, "ローカルPCフォルダ", true},
        {IDC_RECFILE_FTP, "FTPサーバー", true},
        {IDC_RECFILE_LOCAL_FOLDER, "ローカルPCフォルダ", false},
        {IDC_RECFILE_CHOOSE_LOCAL, "...", true},
        {IDC_RECFILE_FTP_ADDRESS, "IPアドレス", true},
        {IDC_RECFILE_FTP_USER, "ユーザー名", true},
        {IDC_RECFILE_FTP_PASSWORD, "パスワード", true},
        {IDC_RECFILE_FTP_PORT, "ポート番号", true},
        {IDC_RECFILE_FTP_PASSIVE, "Use Passive", false},
        {IDC_RECFILE_FTP_TLS, "暗号化", false},
        {IDC_RECFILE_FTP_CONNECT, "接続確認", true},
        {IDC_RECFILE_FTP_DISCONNECT, "切断", false},
        {IDC_RECFILE_CHOOSE_FTP, "...", false},
        {IDC_RECFILE_FTP_FOLDER, "フォルダ", false},
        {IDC_RECFILE_KEEP, "禁止", true},
        {IDC_RECFILE_DISCARD, "許可", true},
        {IDC_RECFILE_DISK_ALARM, "ディスク容量アラーム設定", true},
        {IDC_RECFILE_REMARK, "付加情報\n（事前登録）", true},
        {IDC_RECFILE_RETRANSFER, "再転送開始", false},
        {IDC_RECFILE_LEFT_COUNT, "残ファイル数", false},
    };
    for (const auto& c : controls) {
        QWidget* w = page->Control(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->objectName(), QString::number(c.id));
        EXPECT_EQ(w->accessibleName(), QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.id;
    }
    // A spin box is edit field and arrows in one, so both ids must lead to the same widget.
    EXPECT_EQ(page->Control(IDC_RECFILE_FTP_PORT_SPIN), page->Control(IDC_RECFILE_FTP_PORT));

    // The password is never shown in clear; user name and password take no
    // double-byte text.
    auto* password = Get<CImeOffEdit>(IDC_RECFILE_FTP_PASSWORD);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->maxLength(), 30);
    EXPECT_EQ(Get<CImeOffEdit>(IDC_RECFILE_FTP_USER)->maxLength(), 30);
    EXPECT_EQ(Get<QLineEdit>(IDC_RECFILE_REMARK)->maxLength(), 64);
    EXPECT_TRUE(Get<QLineEdit>(IDC_RECFILE_LOCAL_FOLDER)->isReadOnly());
    EXPECT_EQ(Get<QComboBox>(IDC_RECFILE_FTP_TLS)->currentText(), "暗黙のTLS/SSL暗号化");
    EXPECT_EQ(Get<QComboBox>(IDC_RECFILE_DISK_ALARM)->currentText(), "500");
    EXPECT_EQ(Get<QLineEdit>(IDC_RECFILE_LEFT_COUNT)->text(), "残ファイル数 0");

    // Group titles and labels are searched by text, in any order; further ones on the page do not
    // fail the test.
    QStringList groups;
    for (const QGroupBox* g : page->findChildren<QGroupBox*>()) groups << g->title();
    for (const char* title : {"保存先設定", "保存条件設定", "録音ファイル破棄",
                              "ディスク容量アラーム設定", "テンポラリファイル再転送"})
        EXPECT_TRUE(groups.contains(QString::fromUtf8(title))) << title;
    QStringList labels;
    for (const QLabel* l : page->findChildren<QLabel*>()) labels << l->text();
    for (const char* text : {"IPアドレス", "ユーザー名", "パスワード", "フォルダ", "ポート番号",
                             "暗号化", "MB", "付加情報\n（事前登録）"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
}

TEST_F(RecFilePageGuiTest, ThePortAsTypedStaysAPort) {
    Open();
    auto* port = Get<QSpinBox>(IDC_RECFILE_FTP_PORT);
    // A number above 65535 becomes 65535 rather than losing its last digit: 70000 gives 65535, not
    // 7000. A leading zero costs no digit, so 012345 gives 12345, and the letter in 99999x changes
    // nothing after the number has become 65535.
    const struct {
        const char* typed;
        int value;
    } cases[] = {{"70000", 65535}, {"012345", 12345}, {"2121", 2121}, {"99999x", 65535}};
    for (const auto& c : cases) {
        // The first key replaces the selected text; otherwise 012345 would be added to the 65535
        // of the case before.
        port->selectAll();
        QTest::keyClicks(port, c.typed);
        EXPECT_EQ(port->value(), c.value) << c.typed;
        // Value and text must agree straight after typing, with no Enter and no change of focus.
        EXPECT_EQ(port->text(), QString::number(c.value)) << c.typed;
    }
}

TEST_F(RecFilePageGuiTest, ARefusedRemarkCharacterIsAnsweredInTheRealBox) {
    QtMessageBox qtBoxes(&dialog);
    Open(&qtBoxes);
    QStringList asked;
    QTimer answer;
    // The real box runs its own event loop inside keyClicks, which goes on once the box is closed.
    // The timer fires in that loop and presses OK, so it must be running before the typing starts.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            asked << box->text();
            box->button(QMessageBox::Ok)->click();
            return;
        }
    });
    answer.start(5);
    auto* remark = Get<QLineEdit>(IDC_RECFILE_REMARK);
    QTest::keyClicks(remark, "ab/c");
    answer.stop();
    EXPECT_EQ(remark->text(), "abc");
    EXPECT_EQ(asked, QStringList{"不正な文字です\n"});
}

TEST_F(RecFilePageGuiTest, OkStoresWhatWasTyped) {
    // Longer than the field takes typed: a hand-edited INI file.
    settings.FtpUserName = std::string(35, 'u');
    Open();
    auto* address = Get<QLineEdit>(IDC_RECFILE_FTP_ADDRESS);
    address->clear();
    // The fourth number stops at 255.
    QTest::keyClicks(address, "10.20.30.2567");
    // After 25 a 6 would make 256 and a 7 would make 257, so both keys are refused.
    EXPECT_EQ(address->text(), "10.20.30.25");
    Get<QAbstractButton>(IDC_RECFILE_FTP)->click();
    Get<QAbstractButton>(IDC_RECFILE_DISCARD)->click();
    Get<QComboBox>(IDC_RECFILE_DISK_ALARM)->setCurrentIndex(2);
    auto* password = Get<QLineEdit>(IDC_RECFILE_FTP_PASSWORD);
    password->clear();
    QTest::keyClicks(password, "pw");
    // Japanese comes as the input method's commit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("総務"));
    // sendEvent delivers at once and does not take the event over, so it may live on the stack.
    QApplication::sendEvent(Get<QLineEdit>(IDC_RECFILE_REMARK), &commit);

    page->OnOK();
    EXPECT_EQ(settings.FtpIPAddress, "10.20.30.25");
    EXPECT_EQ(settings.SaveLocation, kSaveFtp);
    EXPECT_EQ(settings.RecFileDestruction, 1);
    // The chosen line's index is stored, not the megabytes it shows.
    EXPECT_EQ(settings.RecAlarmDiskSpace, 2);
    EXPECT_EQ(settings.FtpPassword, "pw");
    // The limit of 30 binds typing; an untouched name of 35 must come back whole, not cut to 30.
    EXPECT_EQ(settings.FtpUserName, std::string(35, 'u'));
    EXPECT_EQ(settings.RecFilePreRemark, "総務");
    EXPECT_EQ(settings.FtpsMode, 2);
    // Starts from fresh defaults, so the typed values found below must have come from the file.
    SettingValues reread = DefaultSettings(dir.path());
    ini.IniSettings(0, reread, kFilePart);
    EXPECT_EQ(reread.FtpIPAddress, "10.20.30.25");
    EXPECT_EQ(reread.FtpPassword, "pw");
    EXPECT_EQ(control.published.size(), 1u);
}

TEST_F(RecFilePageGuiTest, TheReTransferButtonRunsTheRealDialogAndTheCountFollows) {
    using namespace std::chrono_literals;
    const std::string name = "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
    const std::filesystem::path local = dir / "local";
    std::filesystem::create_directories(local);
    // Must be in place before Open(), which counts it for the field and enables the button.
    test::WriteRecording(temp / name);
    settings.SaveLocation = kSaveFtp;  // the page's radio says otherwise
    MessagePump pump;
    VirtualTimerService timers;
    QStringList lines;
    // The function given here runs while the dialog is open: it starts the run by moving the
    // virtual clock, waits for the run to finish, copies the lines and presses OK. The click on
    // the page's button returns after that.
    reTransferDialog = ReTransferDialogFunction(&dialog, boxes, timers, [&](CKM7TReTransferFileDlg& d) {
        timers.Advance(100ms);
        EXPECT_TRUE(test::RunEventsUntil([&] { return d.logic().record().bIsReady == 1; }, 10000));
        lines = d.Lines();
        qobject_cast<QAbstractButton*>(d.Control(IDC_RETRANSFER_OK))->click();
    });
    Open();
    EXPECT_EQ(Get<QLineEdit>(IDC_RECFILE_LEFT_COUNT)->text(), "残ファイル数 1");
    Get<QAbstractButton>(IDC_RECFILE_LOCAL)->click();
    page->SetText(IDC_RECFILE_LOCAL_FOLDER, local.string());

    Get<QAbstractButton>(IDC_RECFILE_RETRANSFER)->click();
    // Delivered to the folder on the page, not yet stored.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back().toStdString(), "Local：登録しました：" + (local / name).string());
    EXPECT_EQ(test::FolderNames(local), std::vector<std::string>{name});
    EXPECT_EQ(Get<QLineEdit>(IDC_RECFILE_LEFT_COUNT)->text(), "残ファイル数 0");
    EXPECT_FALSE(Get<QAbstractButton>(IDC_RECFILE_RETRANSFER)->isEnabled());
    // The run reports its start as running and not delivered, its end as stopped and delivered.
    EXPECT_EQ(runChanges, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    const auto texts = LogTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Open 再転送画面");
    EXPECT_EQ(texts.back(), "Close 再転送画面");
}

// A picture of the page for a person to look at: with
// KM7T_RECPAGE_SCREENSHOT=FILE on a real X display (xvfb-run), the page is
// shown and the screen saved with ImageMagick's import. Left out of the
// offscreen runs; CTest runs it on its own under xvfb-run
// (RecFilePageGuiTest.Screenshot).
TEST_F(RecFilePageGuiTest, DISABLED_Screenshot) {
    const char* file = std::getenv("KM7T_RECPAGE_SCREENSHOT");
    ASSERT_NE(file, nullptr) << "set KM7T_RECPAGE_SCREENSHOT=FILE";
    // import reads the X server's root window, which the offscreen platform does not have.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run on X (QT_QPA_PLATFORM=xcb, xvfb-run)";
    // A picture left from an earlier run would satisfy the size check at the end.
    std::filesystem::remove(file);
    settings.SaveLocation = kSaveFtp;
    settings.FtpIPAddress = "192.168.10.20";
    settings.FtpPassword = "secret";
    settings.RecFilePreRemark = "営業部";
    Open();
    dialog.setWindowTitle(QStringLiteral("設定画面"));
    dialog.move(0, 0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", QString::fromUtf8(file)}), 0);
    // file_size throws for a missing file, so existence is asked first and a missing picture
    // counts as size 0.
    EXPECT_GT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 0u);
}

}  // namespace
}  // namespace km7t
