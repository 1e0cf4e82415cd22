#include "CQVMKM7TRecorderDlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "shell/Icons.h"

namespace km7t {

CQVMKM7TRecorderDlg::CQVMKM7TRecorderDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("TAVRI_E001  Ver：01-03"));
    setWindowIcon(RecorderIcon(IDI_MAIN));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // The window's own menu from the keyboard (the Menu key arrives as a
    // context menu event by itself).
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10),
                                     QKeySequence(Qt::CTRL | Qt::Key_Comma)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] {
            m_menuAt = mapToGlobal(rect().center());
            emit menuRequested();
            m_menuAt.reset();
        });
    }

    auto* top = new QVBoxLayout(this);

    auto* buttons = new QHBoxLayout;
    QAbstractButton* rec = AddButton(IDC_REC_BUTTON, QStringLiteral("開始"));
    rec->setIconSize(QSize(32, 32));
    rec->setMinimumSize(96, 48);
    QAbstractButton* pause = AddButton(IDC_PAUSE, QStringLiteral("PAUSE"));
    pause->setIconSize(QSize(32, 32));
    pause->setMinimumSize(96, 48);
    buttons->addWidget(rec);
    buttons->addWidget(pause);
    top->addLayout(buttons);

    // The state is read, never typed: read-only, yet in the ordinary colours
    // and reachable by the keyboard and a screen reader (a disabled field
    // would be greyed out). The elapsed time of a recording stands beside it.
    auto* statusLine = new QHBoxLayout;
    auto* status = new QLineEdit;
    status->setReadOnly(true);
    m_controls[IDC_STATUS] = status;
    statusLine->addWidget(status, 1);
    auto* elapsed = new QLabel;
    QFont elapsedFont = elapsed->font();
    elapsedFont.setBold(true);
    elapsed->setFont(elapsedFont);
    m_controls[IDC_ELAPSED] = elapsed;
    statusLine->addWidget(elapsed);
    top->addLayout(statusLine);

    auto* grid = new QGridLayout;
    auto* mode = new QLabel;
    m_controls[IDC_MODE_NAME] = mode;
    grid->addWidget(new QLabel(QStringLiteral("録音モード")), 0, 0);
    grid->addWidget(mode, 0, 1, 1, 2);

    auto* remark = new QLineEdit;
    remark->setEnabled(false);
    m_controls[IDC_REMARK] = remark;
    connect(remark, &QLineEdit::textEdited, this, &CQVMKM7TRecorderDlg::remarkEdited);
    grid->addWidget(new QLabel(QStringLiteral("付加情報")), 1, 0);
    grid->addWidget(remark, 1, 1, 1, 2);

    auto* saveInfo = new QLineEdit;
    saveInfo->setReadOnly(true);
    saveInfo->setEnabled(false);
    m_controls[IDC_SAVE_INFO] = saveInfo;
    grid->addWidget(new QLabel(QStringLiteral("保存情報")), 2, 0);
    grid->addWidget(saveInfo, 2, 1, 1, 2);
    top->addLayout(grid);

    auto* actions = new QHBoxLayout;
    actions->addWidget(AddButton(IDC_REGISTER, QStringLiteral("登録")));
    actions->addWidget(AddButton(IDC_DISCARD, QStringLiteral("破棄")));
    actions->addWidget(AddButton(IDC_PLAY, QStringLiteral("再生")));
    top->addLayout(actions);
    Enable(IDC_REGISTER, false);
    Enable(IDC_DISCARD, false);

    // Hidden controls of the dialog: diagnostic texts and buttons that are
    // never reachable by the operator.
    auto* diagnostic = new QLabel;
    diagnostic->hide();
    m_controls[IDC_DIAGNOSTIC] = diagnostic;
    top->addWidget(diagnostic);
    for (int id : {1048, 1053, 1054}) {
        auto* hidden = new QLabel;
        hidden->hide();
        m_controls[id] = hidden;
        top->addWidget(hidden);
    }
    const std::pair<int, const char*> hiddenButtons[] = {
        {IDC_SETTINGS, "設定"}, {1, "終了"}, {2, "キャンセル"}, {1055, "SaveUTF8"}};
    for (const auto& [id, text] : hiddenButtons) {
        QAbstractButton* b = AddButton(id, QString::fromUtf8(text));
        b->setEnabled(false);
        b->hide();
        top->addWidget(b);
    }

    // A screen reader reads each control by its label or text; tests and
    // tools find it by its control id.
    const std::pair<int, const char*> names[] = {
        {IDC_STATUS, "状態"},           {IDC_MODE_NAME, "録音モード"},
        {IDC_ELAPSED, "録音時間"},
        {IDC_REMARK, "付加情報"},       {IDC_SAVE_INFO, "保存情報"},
        {IDC_DIAGNOSTIC, "診断情報"},   {1048, "診断情報"},
        {1053, "診断情報"},             {1054, "診断情報"},
    };
    for (const auto& [id, name] : names) {
        QWidget* w = m_controls[id];
        w->setAccessibleName(QString::fromUtf8(name));
        // A label's accessible name hides its text from a screen reader: it
        // carries both, the caption first (see SetText).
        if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setProperty("caption", l->accessibleName());
            SetText(id, l->text().toStdString());
        }
    }
    for (const auto& [id, widget] : m_controls) widget->setObjectName(QString::number(id));

    SetIcon(IDC_REC_BUTTON, IDI_REC_IDLE);
    SetIcon(IDC_PAUSE, IDI_NOT_PAUSED);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

QAbstractButton* CQVMKM7TRecorderDlg::AddButton(int id, const QString& text) {
    auto* b = new QPushButton(text);
    b->setAutoDefault(false);
    b->setDefault(false);
    m_controls[id] = b;
    b->setAccessibleName(text);
    connect(b, &QPushButton::clicked, this, [this, id] { emit commandClicked(id); });
    return b;
}

QWidget* CQVMKM7TRecorderDlg::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CQVMKM7TRecorderDlg::SetText(int control, std::string_view text) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QWidget* w = Control(control);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(t);
        if (const QString caption = l->property("caption").toString(); !caption.isEmpty())
            l->setAccessibleName(t.isEmpty() ? caption : caption + QStringLiteral("：") + t);
    }
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
}

std::string CQVMKM7TRecorderDlg::Text(int control) const {
    QWidget* w = Control(control);
    QString t;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        t = e->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        t = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        t = b->text();
    return t.toStdString();
}

void CQVMKM7TRecorderDlg::Enable(int control, bool enabled) {
    if (QWidget* w = Control(control)) w->setEnabled(enabled);
}

bool CQVMKM7TRecorderDlg::IsEnabled(int control) const {
    QWidget* w = Control(control);
    return w && w->isEnabled();
}

void CQVMKM7TRecorderDlg::SetIcon(int control, int iconId) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(control))) {
        b->setIcon(RecorderIcon(iconId));
        m_icons[control] = iconId;
    }
}

int CQVMKM7TRecorderDlg::Icon(int control) const {
    auto it = m_icons.find(control);
    return it == m_icons.end() ? 0 : it->second;
}

void CQVMKM7TRecorderDlg::RaiseToTop() {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
}

void CQVMKM7TRecorderDlg::ShowWindow() {
    show();
    raise();
}

void CQVMKM7TRecorderDlg::RestoreWindow() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

int CQVMKM7TRecorderDlg::TrackTrayMenu(bool settingsEnabled) {
    // Menu 145 of the tray icon.
    QMenu menu;
    QAction* settings = menu.addAction(QStringLiteral("設定"));
    settings->setData(kMenuSettings);
    settings->setEnabled(settingsEnabled);
    QAction* cancel = menu.addAction(QStringLiteral("キャンセル"));
    cancel->setData(kMenuCancel);
    if (m_menuChooser) {
        const int chosen = m_menuChooser({{kMenuSettings, settingsEnabled}, {kMenuCancel, true}});
        // A greyed-out entry cannot be chosen.
        return chosen == kMenuSettings && !settingsEnabled ? 0 : chosen;
    }
    // An entry triggered by its accessible action (a screen reader's
    // "press") does not end QMenu::exec by itself: the menu would stay open
    // and the choice would be lost.
    QAction* triggered = nullptr;
    connect(&menu, &QMenu::triggered, &menu, [&menu, &triggered](QAction* action) {
        triggered = action;
        menu.close();
    });
    QAction* chosen = menu.exec(m_menuAt.value_or(QCursor::pos()));
    if (!chosen) chosen = triggered;
    return chosen ? chosen->data().toInt() : 0;
}

void CQVMKM7TRecorderDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_hideWhenMinimised &&
        (windowState() & Qt::WindowMinimized)) {
        // Hidden once the minimise has been handled: only the tray icon
        // remains, and its double click brings the window back.
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized) hide();
        });
    }
}

void CQVMKM7TRecorderDlg::EndDialog(int result) {
    m_ending = true;
    done(result);
}

void CQVMKM7TRecorderDlg::closeEvent(QCloseEvent* event) {
    if (m_ending) {
        event->accept();
        return;
    }
    // The shell asks its questions and ends the window itself if it agrees.
    event->ignore();
    emit closeRequested();
}

void CQVMKM7TRecorderDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_menuAt = event->globalPos();
    emit menuRequested();
    m_menuAt.reset();
    event->accept();
}

void CQVMKM7TRecorderDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape neither close the window nor press a button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

}  // namespace km7t
