#include "dialogs/CKM7TFtpDirDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "platform/MessageBoxService.h"

namespace km7t {
namespace {

QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void Name(QWidget* widget, int id, const QString& accessible) {
    widget->setObjectName(QString::number(id));
    widget->setAccessibleName(accessible);
}

}  // namespace

CKM7TFtpDirDlg::CKM7TFtpDirDlg(IFtpFolderBrowser& browser, QWidget* parent)
    : QDialog(parent), m_logic({browser}, *this) {
    setWindowTitle(QStringLiteral("Dialog"));

    auto* label = new QLabel(QStringLiteral("フォルダ"), this);
    m_folder = new QLineEdit(this);
    m_folder->setEnabled(false);
    Name(m_folder, IDC_FTPDIR_FOLDER, label->text());
    label->setBuddy(m_folder);

    m_list = new QListWidget(this);
    Name(m_list, IDC_FTPDIR_LIST, QStringLiteral("フォルダの内容"));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    Name(m_ok, IDC_FTPDIR_OK, m_ok->text());
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    Name(m_cancel, IDC_FTPDIR_CANCEL, m_cancel->text());

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_folder, 0, 1);
    grid->addWidget(m_list, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    resize(420, 320);

    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { m_logic.OnDoubleClickList(m_list->row(item)); });
    connect(m_ok, &QPushButton::clicked, this, [this] { m_logic.OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.OnCancel(); });
}

CKM7TFtpDirDlg::~CKM7TFtpDirDlg() = default;

void CKM7TFtpDirDlg::Open() {
    m_logic.OnInitDialog();
}

std::optional<std::string> CKM7TFtpDirDlg::RunModal() {
    Open();
    exec();
    return m_logic.Folder();
}

QWidget* CKM7TFtpDirDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CKM7TFtpDirDlg::SetText(int control, std::string_view text) {
    if (control == IDC_FTPDIR_FOLDER) m_folder->setText(Q(text));
}

std::string CKM7TFtpDirDlg::Text(int control) const {
    if (control == IDC_FTPDIR_FOLDER) return m_folder->text().toStdString();
    return {};
}

void CKM7TFtpDirDlg::ResetContent(int control) {
    if (control == IDC_FTPDIR_LIST) m_list->clear();
}

void CKM7TFtpDirDlg::AddString(int control, std::string_view text) {
    if (control == IDC_FTPDIR_LIST) m_list->addItem(Q(text));
}

void CKM7TFtpDirDlg::EndDialog(int result) {
    done(result == IDOK ? QDialog::Accepted : QDialog::Rejected);
}

void CKM7TFtpDirDlg::reject() {
    // Esc and the close button; done() in EndDialog does not come here.
    m_logic.OnCancel();
}

std::function<std::optional<std::string>(IFtpFolderBrowser&)> FtpFolderDialogFunction(
    QWidget* parent, std::function<void(CKM7TFtpDirDlg&)> script) {
    return [parent, script](IFtpFolderBrowser& browser) -> std::optional<std::string> {
        CKM7TFtpDirDlg dialog(browser, parent);
        if (script) QTimer::singleShot(0, &dialog, [&dialog, script] { script(dialog); });
        return dialog.RunModal();
    };
}

}  // namespace km7t
