#include "dialogs/CKM7TPropSheetSetting.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/MessageBoxService.h"

namespace km7t {

std::vector<ISettingsPage*> CKM7TPropSheetSetting::PagesOf(const std::vector<Page>& pages) {
    std::vector<ISettingsPage*> out;
    for (const Page& p : pages) out.push_back(p.page);
    return out;
}

CKM7TPropSheetSetting::CKM7TPropSheetSetting(std::vector<Page> pages, QWidget* parent)
    : QDialog(parent), m_logic(*this, PagesOf(pages)) {
    setWindowTitle(QStringLiteral("設定画面"));
    setObjectName(QStringLiteral("設定画面"));
    setAccessibleName(windowTitle());
    // A title bar without a close box: the sheet ends by OK or Cancel only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_tabs = new QTabWidget(this);
    m_tabs->setAccessibleName(QStringLiteral("設定画面のページ"));
    for (const Page& p : pages) {
        m_tabs->addTab(p.widget, p.tabText);
        p.widget->setAccessibleName(p.tabText);
    }

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    for (auto [button, id] : {std::pair{m_ok, IDC_SHEET_OK}, std::pair{m_cancel, IDC_SHEET_CANCEL}}) {
        button->setObjectName(QString::number(id));
        button->setAccessibleName(button->text());
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { m_logic.OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.OnCancel(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { m_logic.OnPageShown(index); });
}

int CKM7TPropSheetSetting::RunModal(std::function<void(CKM7TPropSheetSetting&)> script) {
    // The first page fills itself as the sheet opens.
    QTimer::singleShot(0, this, [this, script] {
        m_logic.OnPageShown(m_tabs->currentIndex());
        if (script) script(*this);
    });
    exec();
    return m_logic.result() != 0 ? m_logic.result() : IDCANCEL;
}

QPushButton* CKM7TPropSheetSetting::Button(int control) const {
    return control == IDC_SHEET_OK ? m_ok : control == IDC_SHEET_CANCEL ? m_cancel : nullptr;
}

void CKM7TPropSheetSetting::EnableButton(int control, bool enable) {
    if (QPushButton* b = Button(control)) b->setEnabled(enable);
}

bool CKM7TPropSheetSetting::ButtonEnabled(int control) const {
    const QPushButton* b = Button(control);
    return b != nullptr && b->isEnabled();
}

void CKM7TPropSheetSetting::PostCancel() {
    QTimer::singleShot(0, this, [this] { m_logic.OnCancel(); });
}

void CKM7TPropSheetSetting::EndDialog(int result) {
    m_ending = true;
    done(result == IDOK ? QDialog::Accepted : QDialog::Rejected);
}

void CKM7TPropSheetSetting::keyPressEvent(QKeyEvent* event) {
    // Neither Enter nor Escape closes the sheet; QDialog would press the
    // default button or reject.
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

void CKM7TPropSheetSetting::closeEvent(QCloseEvent* event) {
    if (m_ending) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();  // no working close box (Alt+F4, the window manager)
}

void CKM7TPropSheetSetting::reject() {
    // QDialog rejects on Escape and on close; only the logic ends the sheet.
    if (m_ending) QDialog::reject();
}

}  // namespace km7t
