#pragma once
// A single-line edit for text that must stay single-byte in CP932 (the FTP
// user name and password): ASCII and half-width katakana only.
//
// The input method is kept off: its attribute is cleared (and cleared again
// whenever the edit gains focus, since QLineEdit turns it back on when it
// becomes editable again) and the edit tells the platform it takes no
// composed input, only Latin text without prediction. Text that reaches it
// anyway is checked: a paste (Ctrl+V, Shift+Insert, the context menu's paste,
// a middle click of the X11 selection), a drop, a typed key or an input
// method's commit whose text holds any character that is not single-byte is
// refused whole with a beep; the edit's text stays as it was. Text set with
// setText is not checked: that is the caller's. The echo mode stays as the
// caller sets it. UI thread only.
#include <QLineEdit>
#include <functional>

namespace km7t {

class CImeOffEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CImeOffEdit(QWidget* parent = nullptr);

    // Replaces the beep of a refusal (QApplication::beep); tests count it.
    void SetBeep(std::function<void()> beep);

    // Pastes the clipboard's text when it is single-byte; otherwise beeps.
    // The paste of the shortcut keys and of the context menu.
    void PasteSingleByte();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void KeepInputMethodOff();
    // True when `text` may go in; beeps when not.
    bool Admit(const QString& text);

    std::function<void()> m_beep;
};

}  // namespace km7t
