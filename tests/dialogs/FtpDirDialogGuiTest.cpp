// The real Qt folder dialog and message box on the offscreen platform,
// against the real test server: what the operator sees and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "delivery/FtpSessionSupport.h"
#include "dialogs/CKM7TFtpDirDlg.h"
#include "platform/QtMessageBox.h"
#include "platform_qt/QtTestSupport.h"

namespace km7t {
namespace {

QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// Keeps the dialog on screen for a while when KM7T_TEST_HOLD_MS is set, so
// it can be photographed under a real X server.
void HoldForAPhoto() {
    // Without the variable the test goes on at once; with it, qWait keeps the event loop running
    // so that the window is painted while it waits.
    const char* hold = std::getenv("KM7T_TEST_HOLD_MS");
    if (hold == nullptr) return;
    QTest::qWait(std::atoi(hold));
}

TEST(FtpDirDialogGui, DoubleClickIntoAFolderAndOk) {
    test::FtpTestServer server;
    test::MakeTree(server);
    QStringList opened, entered;
    QString folderShown, caption;
    bool folderEditEnabled = true;
    bool okIsDefault = false;
    // Runs inside SelectFolder, with the dialog open. What it sees is copied to the locals above
    // and checked once SelectFolder has returned; a failed ASSERT here leaves the script, not the
    // test.
    auto script = [&](CKM7TFtpDirDlg& dialog) {
        caption = dialog.windowTitle();
        auto* list = qobject_cast<QListWidget*>(dialog.Control(IDC_FTPDIR_LIST));
        auto* edit = qobject_cast<QLineEdit*>(dialog.Control(IDC_FTPDIR_FOLDER));
        auto* ok = qobject_cast<QPushButton*>(dialog.Control(IDC_FTPDIR_OK));
        ASSERT_TRUE(list && edit && ok && dialog.Control(IDC_FTPDIR_CANCEL));
        folderEditEnabled = edit->isEnabled();
        okIsDefault = ok->isDefault();
        opened = Lines(list);
        HoldForAPhoto();
        // A double click on "[D]日本" as the operator makes it.
        const auto items = list->findItems(QStringLiteral("[D]日本"), Qt::MatchExactly);
        // An assertion and not an expectation, since items[0] is read next.
        ASSERT_EQ(items.size(), 1);
        // The click point is taken from the line's place in the viewport, so the line must be in
        // view before its rectangle is asked for.
        list->scrollToItem(items[0]);
        const QPoint at = list->visualItemRect(items[0]).center();
        // The mouse events go to the viewport, the widget inside the list that receives them and
        // whose coordinates the point is in.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        // Read before OK is clicked, so this is the effect of the double click alone.
        folderShown = edit->text();
        entered = Lines(list);
        ok->click();
    };
    ScriptedMessageBox boxes;
    CKM7TFtpClient client({boxes, FtpFolderDialogFunction(nullptr, script)});
    client.SetServerInfo("127.0.0.1", server.user(), server.password(), server.port(), 0, "/in");
    ASSERT_EQ(client.Connect(), 0);

    std::string folder;
    // A cancelled choice returns 0 as well, as the next test shows, so the folder has to be
    // checked besides the result.
    EXPECT_EQ(client.SelectFolder(folder), 0);
    EXPECT_EQ(caption, "Dialog");
    EXPECT_FALSE(folderEditEnabled);
    EXPECT_TRUE(okIsDefault);
    // The client was given "/in", yet the dialog opens one level up: "[D]in" is itself among the
    // lines. Folders carry the "[D]" mark, files such as rec.wav do not.
    EXPECT_EQ(opened, (QStringList{"[D]empty", "[D]in", "rec.wav", "[D]音声", "[D]日本"}));
    EXPECT_EQ(folderShown, "/日本");
    // 日本 holds nothing, so an empty list shows that the old lines were cleared on entering.
    EXPECT_TRUE(entered.isEmpty());
    EXPECT_EQ(folder, "/日本");
    EXPECT_TRUE(boxes.texts().empty());
}

TEST(FtpDirDialogGui, EscapeCancelsAndKeepsTheFolder) {
    test::FtpTestServer server;
    test::MakeTree(server);
    ScriptedMessageBox boxes;
    // Escape is sent to the dialog itself, with no line chosen and no button touched.
    CKM7TFtpClient client({boxes, FtpFolderDialogFunction(nullptr, [](CKM7TFtpDirDlg& d) {
                               QTest::keyClick(&d, Qt::Key_Escape);
                           })});
    client.SetServerInfo("127.0.0.1", server.user(), server.password(), server.port(), 0, "/in");
    ASSERT_EQ(client.Connect(), 0);
    std::string folder;
    EXPECT_EQ(client.SelectFolder(folder), 0);
    // The string went in empty and comes back as the client's own folder, which the cancel left
    // alone.
    EXPECT_EQ(folder, "/in");
}

TEST(FtpDirDialogGui, FailedConnectShowsTheRealMessageBox) {
    test::FtpTestServer server;
    QtMessageBox boxes;
    CKM7TFtpClient client({boxes, FtpFolderDialogFunction(nullptr)});
    client.SetServerInfo("127.0.0.1", server.user(), "not-the-password", server.port(), 0, "/");

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxesSeen = 0;
    QTimer answer;
    // Connect does not return while its box is open, so the click has to come from a timer, which
    // keeps firing in the box's own event loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Other windows and boxes already closed are passed over; without the visibility check
            // an answered box could be counted again on a later tick.
            if (box == nullptr || !box->isVisible()) continue;
            ++boxesSeen;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->defaultButton()->click();
        }
    });
    // Started before Connect, since nothing after that call runs until the box is answered.
    answer.start(5);
    EXPECT_EQ(client.Connect(), 1);
    answer.stop();
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_EQ(title, kCaption);
    EXPECT_EQ(icon, QMessageBox::Critical);
    // 530 is the FTP reply for a refused login: the box shows the server's answer, but must not
    // show the password that was tried.
    EXPECT_TRUE(text.contains("530")) << text.toStdString();
    EXPECT_FALSE(text.contains("not-the-password"));
}

}  // namespace
}  // namespace km7t
