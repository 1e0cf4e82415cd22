#include "QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <memory>
#include <vector>

namespace km7t {

namespace {

std::vector<QMessageBox::StandardButton> ButtonsOf(unsigned type) {
    switch (type & kMbButtonMask) {
        case MB_OKCANCEL:
            return {QMessageBox::Ok, QMessageBox::Cancel};
        case MB_YESNO:
            return {QMessageBox::Yes, QMessageBox::No};
        case MB_YESNOCANCEL:
            return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        default:
            return {QMessageBox::Ok};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kMbIconMask) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtMessageBox::QtMessageBox(QWidget* owner) : m_owner(owner) {}

QMessageBox* QtMessageBox::Build(std::string_view text, std::string_view caption, unsigned type,
                                 QWidget* owner) {
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(FromUtf8(caption));
    box->setText(FromUtf8(text));
    box->setIcon(IconOf(type));
    const auto buttons = ButtonsOf(type);
    for (const auto button : buttons) box->addButton(button);
    std::size_t defaultIndex = 0;
    if ((type & kMbDefButtonMask) == MB_DEFBUTTON2) defaultIndex = 1;
    if ((type & kMbDefButtonMask) == MB_DEFBUTTON3) defaultIndex = 2;
    if (defaultIndex >= buttons.size()) defaultIndex = 0;
    box->setDefaultButton(buttons[defaultIndex]);
    // Escape means Cancel where there is one, OK on a lone OK; a Yes/No box
    // leaves it to Qt, which takes No.
    if (buttons.back() == QMessageBox::Cancel || buttons.size() == 1) {
        box->setEscapeButton(buttons.back());
    }
    if ((type & MB_TOPMOST) != 0) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

int QtMessageBox::AnswerOf(int standardButton, unsigned type) {
    switch (standardButton) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            // Closed without a button: what Escape would have answered.
            switch (type & kMbButtonMask) {
                case MB_OK:
                    return IDOK;
                case MB_YESNO:
                    return IDNO;
                default:
                    return IDCANCEL;
            }
    }
}

int QtMessageBox::ShowOnThisThread(std::string_view text, std::string_view caption, unsigned type) {
    const std::unique_ptr<QMessageBox> box(Build(text, caption, type, m_owner.data()));
    box->exec();
    return AnswerOf(box->standardButton(box->clickedButton()), type);
}

int QtMessageBox::MessageBox(std::string_view text, std::string_view caption, unsigned type) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) return DefaultAnswer(type);
    if (QThread::currentThread() == app->thread()) return ShowOnThisThread(text, caption, type);
    int answer = DefaultAnswer(type);
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowOnThisThread(text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

void QtMessageBox::ShowWithoutWaiting(std::string_view text, std::string_view caption,
                                      unsigned type) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) return;
    QPointer<QWidget> owner = m_owner;
    // Queued even on the UI thread: the caller may be in the middle of a
    // step that must finish before anything else runs.
    QMetaObject::invokeMethod(
        app,
        [text = std::string(text), caption = std::string(caption), type, owner] {
            QMessageBox* box = Build(text, caption, type, owner.data());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        },
        Qt::QueuedConnection);
}

}  // namespace km7t
