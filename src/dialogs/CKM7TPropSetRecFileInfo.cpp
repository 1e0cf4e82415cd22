#include "dialogs/CKM7TPropSetRecFileInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/CImeOffEdit.h"
#include "dialogs/CKM7TReTransferFileDlg.h"

namespace km7t {
namespace {

QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The port's text and up-down in one. Every edit of the text goes through
// CorrectPortText, so 70000 typed reads 65535 and 012345 reads 12345 (the
// plain spin box would refuse the keystroke instead).
class PortSpinBox final : public QSpinBox {
public:
    explicit PortSpinBox(QWidget* parent) : QSpinBox(parent) { setRange(0, 65535); }

protected:
    QValidator::State validate(QString& input, int& pos) const override {
        if (input.isEmpty()) return QValidator::Intermediate;
        for (const QChar c : input)
            if (c < u'0' || c > u'9') return QValidator::Invalid;
        const QString corrected = QString::fromStdString(CorrectPortText(input.toStdString()));
        if (corrected != input) {
            input = corrected;
            pos = std::min<int>(pos, static_cast<int>(input.size()));
        }
        return QValidator::Acceptable;
    }
};

// Four numbers of 0-255 separated by dots; a part may still be missing
// while it is typed.
constexpr const char* kIpPattern =
    R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)?)(\.((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)?)){0,3}$)";

QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (buddy) label->setBuddy(buddy);
    return label;
}

}  // namespace

CKM7TPropSetRecFileInfo::CKM7TPropSetRecFileInfo(RecFilePageLogic::Parts parts, QWidget* parent)
    : QWidget(parent), m_logic(std::move(parts), *this) {
    setWindowTitle(QString::fromUtf8(kTitle));

    // 保存先設定: the local folder or the FTP server with its account.
    auto* where = new QGroupBox(QStringLiteral("保存先設定"), this);
    auto* local = new QRadioButton(QStringLiteral("ローカルPCフォルダ"), where);
    Register(IDC_RECFILE_LOCAL, local, local->text());
    auto* localFolder = new QLineEdit(where);
    localFolder->setReadOnly(true);
    localFolder->setEnabled(false);
    Register(IDC_RECFILE_LOCAL_FOLDER, localFolder, local->text());
    auto* chooseLocal = new QPushButton(QStringLiteral("..."), where);
    Register(IDC_RECFILE_CHOOSE_LOCAL, chooseLocal, chooseLocal->text());
    chooseLocal->setFixedWidth(chooseLocal->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    auto* ftp = new QRadioButton(QStringLiteral("FTPサーバー"), where);
    Register(IDC_RECFILE_FTP, ftp, ftp->text());

    auto* address = new QLineEdit(where);
    address->setValidator(new QRegularExpressionValidator(QRegularExpression(kIpPattern), address));
    Register(IDC_RECFILE_FTP_ADDRESS, address, QStringLiteral("IPアドレス"));
    auto* user = new CImeOffEdit(where);
    user->setMaxLength(30);
    Register(IDC_RECFILE_FTP_USER, user, QStringLiteral("ユーザー名"));
    auto* password = new CImeOffEdit(where);
    password->setMaxLength(30);
    password->setEchoMode(QLineEdit::Password);
    Register(IDC_RECFILE_FTP_PASSWORD, password, QStringLiteral("パスワード"));
    m_port = new PortSpinBox(where);
    Register(IDC_RECFILE_FTP_PORT, m_port, QStringLiteral("ポート番号"));
    auto* passive = new QCheckBox(QStringLiteral("Use Passive"), where);
    passive->setEnabled(false);
    Register(IDC_RECFILE_FTP_PASSIVE, passive, passive->text());
    auto* tls = new QComboBox(where);
    tls->addItems({QStringLiteral("暗号化なし"), QStringLiteral("明示的なTLS/SSL暗号化"),
                   QStringLiteral("暗黙のTLS/SSL暗号化")});
    tls->setEnabled(false);
    Register(IDC_RECFILE_FTP_TLS, tls, QStringLiteral("暗号化"));
    auto* connectButton = new QPushButton(QStringLiteral("接続確認"), where);
    Register(IDC_RECFILE_FTP_CONNECT, connectButton, connectButton->text());
    auto* disconnectButton = new QPushButton(QStringLiteral("切断"), where);
    disconnectButton->setEnabled(false);
    Register(IDC_RECFILE_FTP_DISCONNECT, disconnectButton, disconnectButton->text());
    auto* ftpFolder = new QLineEdit(where);
    ftpFolder->setEnabled(false);
    Register(IDC_RECFILE_FTP_FOLDER, ftpFolder, QStringLiteral("フォルダ"));
    auto* chooseFtp = new QPushButton(QStringLiteral("..."), where);
    chooseFtp->setEnabled(false);
    Register(IDC_RECFILE_CHOOSE_FTP, chooseFtp, chooseFtp->text());
    chooseFtp->setFixedWidth(chooseLocal->width());

    auto* whereGrid = new QGridLayout(where);
    whereGrid->addWidget(local, 0, 0, 1, 4);
    whereGrid->addWidget(localFolder, 1, 1, 1, 3);
    whereGrid->addWidget(chooseLocal, 1, 4, Qt::AlignLeft);
    whereGrid->addWidget(ftp, 2, 0, 1, 4);
    whereGrid->addWidget(Label("IPアドレス", address, where), 3, 1);
    whereGrid->addWidget(address, 3, 2);
    whereGrid->addWidget(Label("ポート番号", m_port, where), 3, 3);
    whereGrid->addWidget(m_port, 3, 4);
    whereGrid->addWidget(Label("ユーザー名", user, where), 4, 1);
    whereGrid->addWidget(user, 4, 2);
    whereGrid->addWidget(passive, 4, 3, 1, 2);
    whereGrid->addWidget(Label("パスワード", password, where), 5, 1);
    whereGrid->addWidget(password, 5, 2);
    whereGrid->addWidget(Label("暗号化", tls, where), 5, 3);
    whereGrid->addWidget(tls, 5, 4);
    whereGrid->addWidget(Label("フォルダ", ftpFolder, where), 6, 1);
    whereGrid->addWidget(ftpFolder, 6, 2, 1, 2);
    whereGrid->addWidget(chooseFtp, 6, 4, Qt::AlignLeft);
    auto* ftpButtons = new QHBoxLayout;
    ftpButtons->addStretch();
    ftpButtons->addWidget(connectButton);
    ftpButtons->addWidget(disconnectButton);
    whereGrid->addLayout(ftpButtons, 7, 1, 1, 4);
    whereGrid->setColumnMinimumWidth(0, 16);
    whereGrid->setColumnStretch(2, 1);

    // 保存条件設定: discarding, the disk-space alarm, the remark.
    auto* conditions = new QGroupBox(QStringLiteral("保存条件設定"), this);
    auto* discard = new QGroupBox(QStringLiteral("録音ファイル破棄"), conditions);
    auto* keep = new QRadioButton(QStringLiteral("禁止"), discard);
    Register(IDC_RECFILE_KEEP, keep, keep->text());
    auto* allow = new QRadioButton(QStringLiteral("許可"), discard);
    Register(IDC_RECFILE_DISCARD, allow, allow->text());
    auto* discardRow = new QHBoxLayout(discard);
    discardRow->addWidget(keep);
    discardRow->addWidget(allow);
    discardRow->addStretch();

    auto* alarm = new QGroupBox(QStringLiteral("ディスク容量アラーム設定"), conditions);
    auto* alarmList = new QComboBox(alarm);
    alarmList->addItems({QStringLiteral("300"), QStringLiteral("500"), QStringLiteral("1000")});
    Register(IDC_RECFILE_DISK_ALARM, alarmList, QStringLiteral("ディスク容量アラーム設定"));
    auto* alarmRow = new QHBoxLayout(alarm);
    alarmRow->addWidget(alarmList);
    alarmRow->addWidget(Label("MB", alarmList, alarm));
    alarmRow->addStretch();

    auto* remark = new QLineEdit(conditions);
    remark->setMaxLength(static_cast<int>(kRemarkMaxBytes));
    // Two lines, as the label reads.
    auto* remarkLabel = Label("付加情報\n（事前登録）", remark, conditions);
    Register(IDC_RECFILE_REMARK, remark, remarkLabel->text());

    auto* conditionsGrid = new QGridLayout(conditions);
    conditionsGrid->addWidget(discard, 0, 0);
    conditionsGrid->addWidget(alarm, 0, 1);
    conditionsGrid->addWidget(remarkLabel, 1, 0);
    conditionsGrid->addWidget(remark, 1, 1);

    // テンポラリファイル再転送.
    auto* again = new QGroupBox(QStringLiteral("テンポラリファイル再転送"), this);
    auto* reTransfer = new QPushButton(QStringLiteral("再転送開始"), again);
    reTransfer->setEnabled(false);
    Register(IDC_RECFILE_RETRANSFER, reTransfer, reTransfer->text());
    auto* left = new QLineEdit(again);
    left->setEnabled(false);
    Register(IDC_RECFILE_LEFT_COUNT, left, QStringLiteral("残ファイル数"));
    auto* againRow = new QHBoxLayout(again);
    againRow->addWidget(reTransfer);
    againRow->addWidget(left);
    againRow->addStretch();

    auto* page = new QVBoxLayout(this);
    page->addWidget(where);
    page->addWidget(conditions);
    page->addWidget(again);
    page->addStretch();

    connect(chooseLocal, &QPushButton::clicked, this, [this] { m_logic.OnChooseLocalFolder(); });
    connect(connectButton, &QPushButton::clicked, this, [this] { m_logic.OnConnectionTest(); });
    connect(disconnectButton, &QPushButton::clicked, this, [this] { m_logic.OnDisconnect(); });
    connect(chooseFtp, &QPushButton::clicked, this, [this] { m_logic.OnChooseFtpFolder(); });
    connect(reTransfer, &QPushButton::clicked, this, [this] { m_logic.OnReTransfer(); });
    connect(remark, &QLineEdit::textEdited, this, [this] { m_logic.OnRemarkChanged(); });
}

CKM7TPropSetRecFileInfo::~CKM7TPropSetRecFileInfo() = default;

void CKM7TPropSetRecFileInfo::Register(int id, QWidget* widget, const QString& accessibleName) {
    widget->setObjectName(QString::number(id));
    widget->setAccessibleName(accessibleName);
    m_controls[id] = widget;
}

QWidget* CKM7TPropSetRecFileInfo::Control(int id) const {
    if (id == IDC_RECFILE_FTP_PORT_SPIN) id = IDC_RECFILE_FTP_PORT;
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

template <class W>
W* CKM7TPropSetRecFileInfo::As(int id) const {
    return qobject_cast<W*>(Control(id));
}

void CKM7TPropSetRecFileInfo::SetText(int control, std::string_view text) {
    auto* edit = As<QLineEdit>(control);
    if (!edit) return;
    // The limits hold for typing. A longer value from a hand-edited INI file
    // is shown whole (Qt would cut it) so that OK does not change it unseen.
    const QString value = Q(text);
    if (value.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(value.size()));
    edit->setText(value);
}

std::string CKM7TPropSetRecFileInfo::Text(int control) const {
    if (auto* edit = As<QLineEdit>(control)) return edit->text().toStdString();
    return {};
}

void CKM7TPropSetRecFileInfo::Enable(int control, bool enabled) {
    if (QWidget* w = Control(control)) w->setEnabled(enabled);
}

bool CKM7TPropSetRecFileInfo::IsEnabled(int control) const {
    const QWidget* w = Control(control);
    return w && w->isEnabled();
}

void CKM7TPropSetRecFileInfo::SetCheck(int control, bool checked) {
    if (auto* button = As<QAbstractButton>(control)) button->setChecked(checked);
}

bool CKM7TPropSetRecFileInfo::Checked(int control) const {
    const auto* button = As<QAbstractButton>(control);
    return button && button->isChecked();
}

void CKM7TPropSetRecFileInfo::SetCurSel(int control, int index) {
    auto* list = As<QComboBox>(control);
    if (!list) return;
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int CKM7TPropSetRecFileInfo::CurSel(int control) const {
    const auto* list = As<QComboBox>(control);
    return list ? list->currentIndex() : -1;
}

void CKM7TPropSetRecFileInfo::SetPort(int port) {
    m_port->setValue(port);
}

int CKM7TPropSetRecFileInfo::Port() const {
    return m_port->value();
}

std::function<void(ReTransferRequest)> ReTransferDialogFunction(
    QWidget* parent, IMessageBoxService& boxes, ITimerService& timers,
    std::function<void(CKM7TReTransferFileDlg&)> script) {
    return [parent, &boxes, &timers, script](ReTransferRequest request) {
        CKM7TReTransferFileDlg dialog(
            ReTransferDialogLogic::Parts{
                .boxes = boxes,
                .timers = timers,
                .tempFolder = std::move(request.tempFolder),
                .record = std::move(request.record),
                .password = std::move(request.password),
                .filesInUse = std::move(request.filesInUse),
                .runChanged = std::move(request.runChanged),
            },
            parent);
        if (script) QTimer::singleShot(0, &dialog, [&dialog, script] { script(dialog); });
        dialog.RunModal();
    };
}

}  // namespace km7t
