/*
 * Drives real Qt message boxes without a user. AnswerNextBox arms a polling timer that finds the
 * visible box, records its looks in a Seen and clicks a button, while MessageBox blocks its caller
 * until the answer is there. The tests cover the mapping from flags to icon, buttons and default,
 * the owner, calls from another thread, and ShowWithoutWaiting, which returns before its box has
 * appeared. The timer has to be armed before the box is asked for, and `seen` must live until the
 * box is answered.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "QtTestSupport.h"
#include "platform/QtMessageBox.h"

namespace km7t {
namespace {

using test::RunEventsUntil;

// What the box looked like when it was answered.
struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<int> buttons;  // standard buttons, sorted
    int defaultButton = QMessageBox::NoButton;
    bool topmost = false;
    QWidget* parent = nullptr;
    Qt::HANDLE thread = nullptr;
};

using Chooser = std::function<QAbstractButton*(QMessageBox*)>;

// Waits (in the event loop, which a modal box runs) for the next box to show,
// notes what it shows and clicks the button `choose` picks.
void AnswerNextBox(Seen& seen, Chooser choose) {
    // It has no parent and outlives this function, which returns at once; the timer deletes itself
    // when it has found its box.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, choose] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Other top-level widgets, such as an owner window, and boxes not yet on screen are
            // passed over; the next timeout looks again.
            if (box == nullptr || !box->isVisible()) continue;
            // Stopped before the click so that no further timeout answers a second box or adds to
            // `seen` twice. Deletion is deferred because this code runs inside the timer's own
            // signal.
            timer->stop();
            timer->deleteLater();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                seen.buttons.push_back(box->standardButton(b));
            // Sorted because the order in which the box lists its buttons is not under test; the
            // expected list goes through Sorted for the same reason.
            std::sort(seen.buttons.begin(), seen.buttons.end());
            seen.defaultButton = box->standardButton(box->defaultButton());
            seen.topmost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            seen.parent = box->parentWidget();
            seen.thread = QThread::currentThreadId();
            // The last step, since the click closes the box: everything must be read from it
            // before. The return then leaves the loop over a widget list that may no longer be
            // current.
            choose(box)->click();
            return;
        }
    });
    timer->start(5);
}

// With this chooser the answer shows which button is the default: for MB_YESNO with MB_DEFBUTTON2
// the second button, No, is clicked and MessageBox returns IDNO.
QAbstractButton* DefaultButton(QMessageBox* box) {
    return box->defaultButton();
}

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(QtMessageBox, ShowsTheButtonsIconAndDefaultTheFlagsAskFor) {
    // One row per case: the flags passed in, then the icon, buttons, default button and answer
    // they must lead to. Each row's answer belongs to its default button, because DefaultButton
    // does the clicking.
    const struct {
        unsigned type;
        QMessageBox::Icon icon;
        std::vector<int> buttons;
        int defaultButton;
        int answer;
    } cases[] = {
        {MB_OK, QMessageBox::NoIcon, {QMessageBox::Ok}, QMessageBox::Ok, IDOK},
        {MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST,
         QMessageBox::Warning,
         {QMessageBox::Ok},
         QMessageBox::Ok,
         IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION,
         QMessageBox::Information,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Ok,
         IDOK},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
         QMessageBox::Question,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::No,
         IDNO},
        {MB_YESNOCANCEL | MB_ICONERROR | MB_DEFBUTTON3,
         QMessageBox::Critical,
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
         QMessageBox::Cancel,
         IDCANCEL},
    };
    QtMessageBox boxes;
    for (const auto& c : cases) {
        Seen seen;
        // Armed first, because MessageBox does not return until the box has been answered; the
        // timer fires in the event loop the box runs meanwhile.
        AnswerNextBox(seen, DefaultButton);
        EXPECT_EQ(boxes.MessageBox("録音中です。\r\n録音停止してから終了ボタン押下してください",
                                   "QVMKM7TRecorderEx", c.type),
                  c.answer)
            << c.type;
        EXPECT_EQ(seen.title, QString("QVMKM7TRecorderEx"));
        EXPECT_EQ(seen.text, QString("録音中です。\r\n録音停止してから終了ボタン押下してください"));
        EXPECT_EQ(seen.icon, c.icon) << c.type;
        EXPECT_EQ(seen.buttons, Sorted(c.buttons)) << c.type;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << c.type;
        EXPECT_EQ(seen.topmost, (c.type & MB_TOPMOST) != 0) << c.type;
        // DefaultAnswer works from the flags alone, with no box. Comparing it with the same
        // expected value keeps the two from drifting apart.
        EXPECT_EQ(c.answer, DefaultAnswer(c.type)) << "agrees with the headless answer";
    }
}

TEST(QtMessageBox, AnswersTheButtonPressedAndBelongsToItsOwner) {
    QWidget owner;
    QtMessageBox boxes(&owner);
    Seen seen;
    // No is picked although it is not the default here, so an answer that merely repeated the
    // default would be caught.
    AnswerNextBox(seen, [](QMessageBox* box) { return box->button(QMessageBox::No); });
    EXPECT_EQ(boxes.MessageBox("アプリケーションを終了します。宜しいですか？", "c", MB_YESNO),
              IDNO);
    EXPECT_EQ(seen.parent, &owner);
}

TEST(QtMessageBox, ABoxAskedForOnAnotherThreadIsShownOnTheUiThread) {
    QtMessageBox boxes;
    Seen seen;
    AnswerNextBox(seen, [](QMessageBox* box) { return box->button(QMessageBox::Cancel); });
    std::atomic<int> answer{0};
    std::thread capture(
        [&] { answer = boxes.MessageBox("録音ファイル書き込みエラー", "c", MB_OKCANCEL); });
    // The box needs this thread's event loop, so the loop has to run before the join: joining
    // first would block both threads for good. Zero serves as "no answer yet", which works because
    // IDCANCEL is not zero.
    const bool answered = RunEventsUntil([&] { return answer.load() != 0; });
    capture.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.load(), IDCANCEL);
    // The ids are compared on the test thread, which is the UI thread: the box was handled here,
    // not on the thread that asked for it.
    EXPECT_EQ(seen.thread, QThread::currentThreadId());
}

// A worker thread's box: the worker goes on at once, even while the UI thread
// is busy (here: waiting for the worker); the box appears once the UI thread
// runs its events, without a modal loop, and goes when it is closed.
TEST(QtMessageBox, ABoxShownWithoutWaitingNeverHoldsItsCaller) {
    QWidget owner;
    QtMessageBox boxes(&owner);
    std::thread capture([&] {
        boxes.ShowWithoutWaiting("録音ファイル書き込みエラー", "QVMKM7TRecorderEx",
                                 MB_OK | MB_ICONEXCLAMATION);
    });
    capture.join();  // the UI thread waits for the worker, as at a stop
    QMessageBox* shown = nullptr;
    // No AnswerNextBox this time: the box must stay open so that it can be examined from outside
    // while no modal loop is running.
    ASSERT_TRUE(RunEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) shown = box;
        return shown != nullptr;
    }));
    EXPECT_EQ(shown->text(), QString::fromUtf8("録音ファイル書き込みエラー"));
    EXPECT_EQ(shown->icon(), QMessageBox::Warning);
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(shown->parentWidget(), &owner);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Clears itself when the box is destroyed, whereas `shown` would be left dangling. It has to
    // be taken before the click, and after the click `shown` must not be used any more.
    QPointer<QMessageBox> watched(shown);
    shown->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(RunEventsUntil([&] { return watched.isNull(); })) << "deleted when closed";
}

}  // namespace
}  // namespace km7t
