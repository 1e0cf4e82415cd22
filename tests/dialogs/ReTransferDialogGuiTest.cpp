// The re-transfer dialog itself on the offscreen platform: its controls, a
// run with a scripted answer, and a run where the real question box is
// answered by a click.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "ReTransferFixture.h"
#include "dialogs/CKM7TReTransferFileDlg.h"
#include "platform/MessagePump.h"
#include "platform/QtMessageBox.h"
#include "platform_qt/QtTestSupport.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::FolderNames;
using test::kA;
using test::kB;
using test::kC;
using test::WriteRecording;

class ReTransferDialogGuiTest : public test::ReTransferFixture {
protected:
    std::unique_ptr<CKM7TReTransferFileDlg> dialog;

    // The fixture's own TearDown comes first, while the dialog still exists; the dialog is
    // destroyed after it.
    void TearDown() override {
        ReTransferFixture::TearDown();
        dialog.reset();
    }
    // Returns with the window open, so a test can click and pump messages while the run goes on.
    void Open(ReTransferDialogLogic::Parts parts) {
        dialog = std::make_unique<CKM7TReTransferFileDlg>(std::move(parts));
        dialog->Open();
    }
    QAbstractButton* Button(int id) const {
        return qobject_cast<QAbstractButton*>(dialog->Control(id));
    }
    QString Status() const {
        return qobject_cast<QLineEdit*>(dialog->Control(IDC_RETRANSFER_STATUS))->text();
    }
    // The record's bIsReady turning 1 is the mark of a finished run. It is reached by handling the
    // run's messages, hence the pumping.
    bool Ended() {
        return PumpUntil([this] { return dialog->logic().record().bIsReady == 1; });
    }
};

TEST_F(ReTransferDialogGuiTest, ARunShowsItsLinesAndTheWindowClosesOnlyByOk) {
    for (const char* name : {kA, kB, kC}) WriteRecording(temp / name);
    // With no passes allowed the run stops at the gate with its first file, which gives the test a
    // fixed moment for its questions and clicks.
    gate->Allow(0);
    Open(Parts(Template()));
    EXPECT_EQ(dialog->windowTitle(), "再転送");
    const struct {
        int id;
        const char* accessibleName;
    } controls[] = {{IDC_RETRANSFER_STATUS, "再転送処理状況"},
                    {IDC_RETRANSFER_LIST, "詳細"},
                    {IDC_RETRANSFER_OK, "OK"},
                    {IDC_RETRANSFER_CANCEL, "キャンセル"}};
    for (const auto& c : controls) {
        QWidget* w = dialog->Control(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        // The object name is the control's number as text, so a control can be found by its id
        // from outside.
        EXPECT_EQ(w->objectName(), QString::number(c.id));
        EXPECT_EQ(w->accessibleName(), QString::fromUtf8(c.accessibleName));
    }
    EXPECT_FALSE(dialog->Control(IDC_RETRANSFER_STATUS)->isEnabled());
    EXPECT_FALSE(Button(IDC_RETRANSFER_OK)->isEnabled());
    EXPECT_TRUE(qobject_cast<QPushButton*>(Button(IDC_RETRANSFER_OK))->isDefault());

    // The start timer is on virtual time: 100 ms pass here without waiting. The run's thread is
    // real, so busy() turns true only once its message has been pumped.
    timers.Advance(100ms);
    ASSERT_TRUE(PumpUntil([this] { return dialog->logic().busy(); }));
    // Waits until the first file stands at the gate; a cancel from here on finds that file under
    // way and the other two untouched.
    ASSERT_TRUE(gate->WaitReached(1));
    // The close box and Escape ask as キャンセル does; a No keeps the run.
    boxes.Script(IDNO);
    // The scripted answer has to be in place beforehand, as the question is asked and answered
    // inside close().
    dialog->close();
    boxes.Script(IDNO);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the second question has already been asked
    // when the texts are compared.
    QApplication::sendEvent(dialog.get(), &escape);
    // Two equal texts, one for the close box and one for Escape.
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>(2, kReTransferAskText)));
    EXPECT_TRUE(dialog->isVisible());

    boxes.Script(IDYES);
    Button(IDC_RETRANSFER_CANCEL)->click();
    // The Yes shows at once in the status and the button, while the gate still holds the file; the
    // run itself ends later.
    EXPECT_EQ(Status(), "キャンセル処理中");
    EXPECT_FALSE(Button(IDC_RETRANSFER_CANCEL)->isEnabled());
    // More passes than the run can use, which opens the gate for good.
    gate->Allow(1 << 30);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Status(), "再転送処理終了");
    const QString copied = QString::fromStdString(local.string()) + "/" + kA;
    // Two lines, both for the first file: it was finished after the cancel, and the other two
    // never began.
    EXPECT_EQ(dialog->Lines(), (QStringList{"Local：登録中：" + copied, "Local：登録しました：" + copied}));
    EXPECT_EQ(FolderNames(temp), (std::vector<std::string>{kB, kC}));

    // The list scrolls sideways over its extent.
    auto* list = qobject_cast<QListWidget*>(dialog->Control(IDC_RETRANSFER_LIST));
    // Narrowed so that a line with a full path cannot fit; the events are processed so that the
    // scroll range is worked out again before it is read.
    list->resize(300, list->height());
    QApplication::processEvents();
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);

    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "only OK closes the window";
    ASSERT_TRUE(Button(IDC_RETRANSFER_OK)->isEnabled());
    Button(IDC_RETRANSFER_OK)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The program's own question box, answered by a click while the run's
// messages keep flowing through the message pump.
TEST_F(ReTransferDialogGuiTest, TheRealQuestionBoxStopsTheRunOnYes) {
    for (const char* name : {kA, kB}) WriteRecording(temp / name);
    // This test waits by running Qt's events instead of PumpUntil, so it needs a pump that brings
    // the run's messages in from there.
    MessagePump pump;
    QtMessageBox qtBoxes;
    gate->Allow(0);
    ReTransferDialogLogic::Parts parts = Parts(Template());
    // The fixture's parts are taken over with the real box in place of the scripted one, which
    // would answer without showing a window.
    Open(ReTransferDialogLogic::Parts{qtBoxes, timers, parts.tempFolder, parts.record, "s3cret-pw",
                                      parts.filesInUse, parts.createThread, parts.runChanged,
                                      parts.mover});
    // Set after Open, because the dialog has to exist before it can own the box; the parent found
    // below proves it was used.
    qtBoxes.SetOwner(dialog.get());
    timers.Advance(100ms);
    ASSERT_TRUE(test::RunEventsUntil([this] { return dialog->logic().busy(); }, 10000));
    ASSERT_TRUE(gate->WaitReached(1));

    QString asked;
    QWidget* owner = nullptr;
    QTimer answer;
    // The click on キャンセル below blocks until the question is answered, so the answer comes from
    // this timer inside the box's event loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            // Stopped before the click, so that no later tick can answer a second time.
            answer.stop();
            asked = box->text();
            owner = box->parentWidget();
            box->button(QMessageBox::Yes)->click();
            return;
        }
    });
    answer.start(5);
    // Returns after the box has closed, so the text and owner noted by the timer are ready for the
    // checks that follow.
    Button(IDC_RETRANSFER_CANCEL)->click();
    EXPECT_EQ(asked, QString::fromUtf8(kReTransferAskText));
    EXPECT_EQ(owner, dialog.get());
    EXPECT_EQ(Status(), "キャンセル処理中");

    gate->Allow(1 << 30);
    ASSERT_TRUE(test::RunEventsUntil(
        [this] { return dialog->logic().record().bIsReady == 1; }, 10000));
    EXPECT_EQ(Status(), "再転送処理終了");
    // One file was delivered, with a line at its start and one at its end; the second file had not
    // begun and stays.
    EXPECT_EQ(dialog->Lines().size(), 2);
    EXPECT_EQ(FolderNames(temp), std::vector<std::string>{kB});
    EXPECT_TRUE(Button(IDC_RETRANSFER_OK)->isEnabled());
}

}  // namespace
}  // namespace km7t
