#include "CImeOffEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <memory>

#include "platform/Cp932.h"

namespace km7t {
namespace {

constexpr Qt::InputMethodHints kHints = Qt::ImhLatinOnly | Qt::ImhNoPredictiveText;

// The name of the context menu's paste action (the one later Qt versions
// give it).
constexpr const char* kPasteActionName = "edit-paste";

}  // namespace

CImeOffEdit::CImeOffEdit(QWidget* parent) : QLineEdit(parent), m_beep(&QApplication::beep) {
    KeepInputMethodOff();
}

void CImeOffEdit::SetBeep(std::function<void()> beep) {
    m_beep = std::move(beep);
}

void CImeOffEdit::KeepInputMethodOff() {
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // setEchoMode rewrites the hints; add ours back without touching the
    // ones it sets (hidden text for a password).
    if ((inputMethodHints() & kHints) != kHints) setInputMethodHints(inputMethodHints() | kHints);
}

bool CImeOffEdit::Admit(const QString& text) {
    // Characters without a CP932 form are refused too: they could not be
    // sent to the server at all.
    if (IsSingleByteCp932(text.toStdString())) return true;
    if (m_beep) m_beep();
    return false;
}

void CImeOffEdit::PasteSingleByte() {
    if (isReadOnly()) return;
    if (Admit(QGuiApplication::clipboard()->text())) paste();
}

bool CImeOffEdit::event(QEvent* event) {
    if (event->type() == QEvent::FocusIn) KeepInputMethodOff();
    return QLineEdit::event(event);
}

void CImeOffEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        PasteSingleByte();
        event->accept();
        return;
    }
    // A keyboard layout can type kana without an input method.
    const QString text = event->text();
    if (!isReadOnly() && !text.isEmpty() && text.at(0).isPrint() && !Admit(text)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CImeOffEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The paste action is the one wired to QLineEdit::paste; its text is
    // translated and not every Qt version names it. It is rewired to the
    // checked paste, keeping its text, shortcut hint and enabled state. Qt
    // has wired it by name or by member pointer: each is undone only by its
    // own kind of disconnect.
    for (QAction* action : menu->actions()) {
        if (disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
            disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))) {
            action->setObjectName(kPasteActionName);
            connect(action, &QAction::triggered, this, &CImeOffEdit::PasteSingleByte);
        }
    }
    menu->exec(event->globalPos());
}

void CImeOffEdit::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!isReadOnly() && data != nullptr && data->hasText() && !Admit(data->text())) {
        // Ignored, so a drag that moves text leaves it at its source; the
        // leave event ends the drop cursor's blinking.
        event->ignore();
        QDragLeaveEvent leave;
        QLineEdit::dragLeaveEvent(&leave);
        return;
    }
    QLineEdit::dropEvent(event);
}

void CImeOffEdit::mouseReleaseEvent(QMouseEvent* event) {
    // On X11 a middle click pastes the selection.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly() &&
        !Admit(clipboard->text(QClipboard::Selection))) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CImeOffEdit::inputMethodEvent(QInputMethodEvent* event) {
    // No composition is shown; a commit goes in only when single-byte.
    const QString commit = event->commitString();
    if (commit.isEmpty() || isReadOnly() || !Admit(commit)) {
        event->accept();
        return;
    }
    QInputMethodEvent plain;
    plain.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&plain);
}

QVariant CImeOffEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return false;
        case Qt::ImHints:
            return static_cast<int>(inputMethodHints() | kHints);
        default:
            return QLineEdit::inputMethodQuery(query);
    }
}

}  // namespace km7t
