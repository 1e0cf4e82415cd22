#pragma once
// The program's message boxes: a modal QMessageBox with the buttons, icon,
// default button and caption the Windows-style flags ask for; MB_TOPMOST keeps
// it above other windows (Qt::WindowStaysOnTopHint).
//
// MessageBox is callable from any thread: a call from another thread is
// carried out on the UI thread, and the caller waits until the operator has
// answered. Worker threads use ShowWithoutWaiting instead, which never
// waits. Without a QApplication a box answers its default button.
#include <QPointer>
#include <QWidget>

#include "platform/MessageBoxService.h"

class QMessageBox;

namespace km7t {

class QtMessageBox final : public IMessageBoxService {
public:
    // `owner`: the window the boxes belong to, or none.
    explicit QtMessageBox(QWidget* owner = nullptr);

    // Changes the owner (UI thread).
    void SetOwner(QWidget* owner) { m_owner = owner; }

    int MessageBox(std::string_view text, std::string_view caption, unsigned type) override;
    // A modeless box, queued to the UI thread and shown there; the caller
    // (any thread) goes on at once. The box deletes itself when closed.
    void ShowWithoutWaiting(std::string_view text, std::string_view caption,
                            unsigned type) override;

    // The box a call would show, not yet shown (UI thread).
    static QMessageBox* Build(std::string_view text, std::string_view caption, unsigned type,
                              QWidget* owner);
    // The answer for the standard button the operator pressed.
    static int AnswerOf(int standardButton, unsigned type);

private:
    int ShowOnThisThread(std::string_view text, std::string_view caption, unsigned type);

    QPointer<QWidget> m_owner;
};

}  // namespace km7t
