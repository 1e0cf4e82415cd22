#include "CKM7TReTransferFileDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace km7t {

namespace {
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

CKM7TReTransferFileDlg::CKM7TReTransferFileDlg(ReTransferDialogLogic::Parts parts,
                                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kReTransferCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* top = new QVBoxLayout(this);

    auto* statusLabel = new QLabel(QStringLiteral("再転送処理状況"));
    m_status = new QLineEdit;
    m_status->setEnabled(false);
    statusLabel->setBuddy(m_status);
    Register(IDC_RETRANSFER_STATUS, m_status, statusLabel->text());
    top->addWidget(statusLabel);
    top->addWidget(m_status);

    auto* listLabel = new QLabel(QStringLiteral("詳細"));
    m_list = new QListWidget;
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMinimumSize(420, 180);
    listLabel->setBuddy(m_list);
    Register(IDC_RETRANSFER_LIST, m_list, listLabel->text());
    top->addWidget(listLabel);
    top->addWidget(m_list);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    Register(IDC_RETRANSFER_OK, ok, ok->text());
    connect(ok, &QPushButton::clicked, this, [this] { m_logic->OnOK(); });
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
    cancel->setAutoDefault(false);
    Register(IDC_RETRANSFER_CANCEL, cancel, cancel->text());
    connect(cancel, &QPushButton::clicked, this, [this] { m_logic->OnCancel(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    top->addLayout(row);

    m_logic = std::make_unique<ReTransferDialogLogic>(*this, std::move(parts));
}

CKM7TReTransferFileDlg::~CKM7TReTransferFileDlg() = default;

void CKM7TReTransferFileDlg::Register(int id, QWidget* w, const QString& accessibleName) {
    m_controls[id] = w;
    w->setObjectName(QString::number(id));
    w->setAccessibleName(accessibleName);
}

QWidget* CKM7TReTransferFileDlg::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

int CKM7TReTransferFileDlg::RunModal() {
    m_logic->OnInitDialog();
    return exec();
}

void CKM7TReTransferFileDlg::Open() {
    m_logic->OnInitDialog();
    show();
}

QStringList CKM7TReTransferFileDlg::Lines() const {
    QStringList lines;
    for (int i = 0; i < m_list->count(); ++i) lines << m_list->item(i)->text();
    return lines;
}

void CKM7TReTransferFileDlg::SetStatus(std::string_view text) { m_status->setText(Q(text)); }

void CKM7TReTransferFileDlg::AddLine(std::string_view line) {
    auto* item = new QListWidgetItem(Q(line));
    // Every line is at least as wide as the list's extent, so the list
    // scrolls sideways over it; a longer line widens it.
    const int width = std::max(kListExtent, m_list->fontMetrics().horizontalAdvance(item->text()) + 8);
    item->setSizeHint(QSize(width, m_list->fontMetrics().height() + 4));
    m_list->addItem(item);
    m_list->scrollToItem(item);
}

void CKM7TReTransferFileDlg::Enable(int control, bool enabled) {
    if (QWidget* w = Control(control)) w->setEnabled(enabled);
}

void CKM7TReTransferFileDlg::EndDialog(int result) {
    m_ending = true;
    done(result);
}

void CKM7TReTransferFileDlg::closeEvent(QCloseEvent* event) {
    if (m_ending) {
        event->accept();
        return;
    }
    // Only OK closes the window; the close box asks as キャンセル does.
    event->ignore();
    m_logic->OnCancel();
}

void CKM7TReTransferFileDlg::reject() {
    // Escape, as the close box.
    if (m_ending) {
        QDialog::reject();
        return;
    }
    m_logic->OnCancel();
}

}  // namespace km7t
