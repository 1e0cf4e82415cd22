#include "dialogs/CImeOffEdit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

namespace km7t {
namespace {

enum class Route { CtrlV, ShiftInsert, ContextMenu, Drop };

const char* Name(Route route) {
    switch (route) {
        case Route::CtrlV:
            return "Ctrl+V";
        case Route::ShiftInsert:
            return "Shift+Insert";
        case Route::ContextMenu:
            return "context menu";
        case Route::Drop:
            return "drop";
    }
    return "";
}

class ImeOffEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        edit.SetBeep([this] { ++beeps; });
        edit.resize(300, 30);
        edit.show();
    }

    // Opens the edit's context menu as a right click does and triggers its
    // paste action; false when the menu has no enabled paste.
    bool PasteFromContextMenu() {
        bool triggered = false;
        QTimer::singleShot(0, &edit, [&triggered] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            for (QAction* action : menu->actions()) {
                if (action->objectName() == "edit-paste" && action->isEnabled()) {
                    action->trigger();
                    triggered = true;
                }
            }
            menu->close();
        });
        const QPoint at = edit.rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit.mapToGlobal(at));
        QApplication::sendEvent(&edit, &event);
        return triggered;
    }

    // Drops `text` at the end of the edit's text; whether the drop was taken.
    bool Drop(const QString& text) {
        QMimeData data;
        data.setText(text);
        const QPointF end(edit.width() - 2, edit.height() / 2);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(end.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &enter);
        QDropEvent event(end, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &event);
        return event.isAccepted();
    }

    // A key press and release that types `text`, as a keyboard layout
    // sends it (QTest only types ASCII).
    void TypeKey(const QString& text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &release);
    }

    CImeOffEdit edit;
    int beeps = 0;
};

TEST_F(ImeOffEditTest, PasteTakesSingleByteTextAndRefusesTheRestWithABeep) {
    const struct {
        const char* text;
        bool taken;
    } texts[] = {
        {"pass-01", true}, {"ｱｲｳﾟ", true},    // half-width katakana are single bytes
        {"録音", false},   {"abc１", false},  // one full-width digit refuses all of it
        {"ｱｲかな", false},                    // one hiragana among half-width kana
        {"pw😀", false},                       // no CP932 form at all
    };
    const Route routes[] = {Route::CtrlV, Route::ShiftInsert, Route::ContextMenu, Route::Drop};
    for (const Route route : routes) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(Name(route)) + ": " + t.text);
            const QString text = QString::fromUtf8(t.text);
            edit.setText("user");
            edit.end(false);
            beeps = 0;
            QGuiApplication::clipboard()->setText(text);
            bool dropTaken = false;
            switch (route) {
                case Route::CtrlV:
                    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
                    break;
                case Route::ShiftInsert:
                    QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
                    break;
                case Route::ContextMenu:
                    ASSERT_TRUE(PasteFromContextMenu());
                    break;
                case Route::Drop:
                    dropTaken = Drop(text);
                    break;
            }
            EXPECT_EQ(edit.text(), t.taken ? "user" + text : QString("user"));
            EXPECT_EQ(beeps, t.taken ? 0 : 1);
            // A refused drop is not taken, so a dragged move keeps its text.
            if (route == Route::Drop) {
                EXPECT_EQ(dropTaken, t.taken);
            }
        }
    }
}

TEST_F(ImeOffEditTest, InputMethodStaysOffWhateverTheEchoMode) {
    const QLineEdit::EchoMode modes[] = {QLineEdit::Normal, QLineEdit::Password};
    for (const QLineEdit::EchoMode mode : modes) {
        SCOPED_TRACE(mode);
        // QLineEdit turns its input method back on when it becomes editable
        // and rewrites its hints with the echo mode; gaining focus turns the
        // input method off again.
        edit.setReadOnly(true);
        edit.setReadOnly(false);
        edit.setEchoMode(QLineEdit::NoEcho);
        edit.setEchoMode(mode);
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &focus);

        EXPECT_EQ(edit.echoMode(), mode);
        EXPECT_FALSE(edit.testAttribute(Qt::WA_InputMethodEnabled));
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
        QApplication::sendEvent(&edit, &query);
        EXPECT_FALSE(query.value(Qt::ImEnabled).toBool());
        const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
        EXPECT_TRUE(hints.testFlag(Qt::ImhLatinOnly));
        EXPECT_TRUE(hints.testFlag(Qt::ImhNoPredictiveText));
        EXPECT_EQ(hints.testFlag(Qt::ImhHiddenText), mode == QLineEdit::Password);
    }
}

TEST_F(ImeOffEditTest, KeysTypePlainTextAndNothingComposedGetsIn) {
    edit.clear();
    QTest::keyClicks(&edit, "ab1-");
    TypeKey(QString::fromUtf8("ｱ"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("ab1-ｱ"));
    EXPECT_EQ(beeps, 0);

    // A kana keyboard layout types kana without an input method.
    TypeKey(QString::fromUtf8("か"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("ab1-ｱ"));
    EXPECT_EQ(beeps, 1);

    // An input method that sends anyway: its composition never shows, and
    // only a single-byte commit goes in.
    QInputMethodEvent composing(QString::fromUtf8("ろくおん"), {});
    QApplication::sendEvent(&edit, &composing);
    EXPECT_EQ(edit.text(), QString::fromUtf8("ab1-ｱ"));
    QInputMethodEvent kanji;
    kanji.setCommitString(QString::fromUtf8("録音"));
    QApplication::sendEvent(&edit, &kanji);
    EXPECT_EQ(edit.text(), QString::fromUtf8("ab1-ｱ"));
    EXPECT_EQ(beeps, 2);
    QInputMethodEvent latin;
    latin.setCommitString("x");
    QApplication::sendEvent(&edit, &latin);
    EXPECT_EQ(edit.text(), QString::fromUtf8("ab1-ｱx"));
    EXPECT_EQ(beeps, 2);
}

}  // namespace
}  // namespace km7t
