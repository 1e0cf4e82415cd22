#include "CKM7TPropSetDevInfo.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/LevelMeter.h"

namespace km7t {

namespace {
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList Numbers(int first, int last) {
    QStringList items;
    items.reserve(last - first + 1);
    for (int i = first; i <= last; ++i) items << QString::number(i);
    return items;
}

// A slider's action as the logic takes it; nullopt for none.
std::optional<DevicePageLogic::Scroll> ScrollOf(int action) {
    using S = DevicePageLogic::Scroll;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return S::LineRight;
        case QAbstractSlider::SliderSingleStepSub:
            return S::LineLeft;
        case QAbstractSlider::SliderPageStepAdd:
            return S::PageRight;
        case QAbstractSlider::SliderPageStepSub:
            return S::PageLeft;
        case QAbstractSlider::SliderMove:
            return S::ThumbTrack;
        case QAbstractSlider::SliderToMinimum:
        case QAbstractSlider::SliderToMaximum:
            return S::ThumbPosition;
        default:
            return std::nullopt;
    }
}
}  // namespace

CKM7TPropSetDevInfo::CKM7TPropSetDevInfo(const Services& s, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("録音デバイス設定"));
    setAccessibleName(QStringLiteral("録音デバイス設定"));
    // Two columns, so that the sheet fits a 1024 x 768 screen.
    auto* columns = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(BuildDeviceInfo());
    left->addWidget(BuildVolumes());
    left->addWidget(BuildExtensions());
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(BuildConditions());
    right->addWidget(BuildVoice());
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(right);

    m_logic = std::make_unique<DevicePageLogic>(
        DevicePageLogic::Parts{*this, s.sheet, s.indicators, s.control, s.capture, s.player,
                               s.timers, s.boxes, s.folders, s.settings});
}

CKM7TPropSetDevInfo::~CKM7TPropSetDevInfo() = default;

void CKM7TPropSetDevInfo::Register(int id, QWidget* w, const QString& accessibleName) {
    m_controls[id] = w;
    w->setObjectName(QString::number(id));
    w->setAccessibleName(accessibleName);
}

QWidget* CKM7TPropSetDevInfo::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QGroupBox* CKM7TPropSetDevInfo::BuildDeviceInfo() {
    auto* box = new QGroupBox(QStringLiteral("デバイス情報"));
    auto* grid = new QGridLayout(box);
    const struct {
        int id;
        const char* label;
        bool readOnly;
    } fields[] = {
        {IDC_DEV_BASE_NUMBER, "拠点番号", false},
        {IDC_DEV_EXTENSION_NUMBER, "内線番号", false},
        {IDC_DEV_DEVICE_NAME, "デバイス名", true},
        {IDC_DEV_SERIAL_NUMBER, "シリアル番号", true},
    };
    int row = 0;
    for (const auto& f : fields) {
        auto* edit = new QLineEdit;
        edit->setReadOnly(f.readOnly);
        // The adapter's name with room to spare.
        edit->setMinimumWidth(
            edit->fontMetrics().horizontalAdvance(QStringLiteral("KM-7T_0000000")) + 12);
        if (!f.readOnly) edit->setMaxLength(kBaseNumberLength);
        const QString label = QString::fromUtf8(f.label);
        Register(f.id, edit, label);
        auto* caption = new QLabel(label);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row++, 1);
    }
    return box;
}

void CKM7TPropSetDevInfo::AddVolumeSlider(int id, int textId, const QString& label,
                                          QGridLayout* grid, int row) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setPageStep(20);
    Register(id, slider, label);
    auto* number = new QLabel;
    number->setMinimumWidth(number->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Register(textId, number, label + QStringLiteral(" %"));
    auto* caption = new QLabel(label);
    caption->setBuddy(slider);
    grid->addWidget(caption, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(number, row, 2);
    grid->addWidget(new QLabel(QStringLiteral("%")), row, 3);
    connect(slider, &QAbstractSlider::actionTriggered, this, [this, id, slider](int action) {
        if (const auto code = ScrollOf(action))
            m_logic->OnVolumeScroll(id, *code, slider->sliderPosition());
    });
}

QGroupBox* CKM7TPropSetDevInfo::BuildVolumes() {
    auto* box = new QGroupBox(QStringLiteral("録音音量調整"));
    auto* grid = new QGridLayout(box);
    AddVolumeSlider(IDC_DEV_VOL_MASTER, IDC_DEV_VOL_MASTER_TEXT, QStringLiteral("マスター"), grid,
                    0);
    AddVolumeSlider(IDC_DEV_VOL_RECV, IDC_DEV_VOL_RECV_TEXT, QStringLiteral("受話"), grid, 1);
    AddVolumeSlider(IDC_DEV_VOL_SEND, IDC_DEV_VOL_SEND_TEXT, QStringLiteral("送話"), grid, 2);
    auto* record = new QPushButton(QStringLiteral("試聴録音"));
    auto* play = new QPushButton(QStringLiteral("試聴再生"));
    Register(IDC_DEV_TEST_RECORD, record, record->text());
    Register(IDC_DEV_TEST_PLAY, play, play->text());
    connect(record, &QPushButton::clicked, this, [this] { m_logic->OnTestRecordButton(); });
    connect(play, &QPushButton::clicked, this, [this] { m_logic->OnTestPlayButton(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(record);
    buttons->addWidget(play);
    grid->addLayout(buttons, 3, 0, 1, 4);
    return box;
}

void CKM7TPropSetDevInfo::AddCombo(int id, const QString& label, const QStringList& items,
                                   QGridLayout* grid, int row) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    combo->setMaxVisibleItems(12);
    Register(id, combo, label);
    auto* caption = new QLabel(label);
    caption->setBuddy(combo);
    grid->addWidget(caption, row, 0);
    grid->addWidget(combo, row, 1);
}

QGroupBox* CKM7TPropSetDevInfo::BuildConditions() {
    auto* box = new QGroupBox(QStringLiteral("録音条件"));
    auto* grid = new QGridLayout(box);
    QStringList formats, modes;
    for (const char* name : kRecFormatNames) formats << QString::fromUtf8(name);
    for (const char* name : kRecModeTexts) modes << QString::fromUtf8(name);
    AddCombo(IDC_DEV_REC_FORMAT, QStringLiteral("録音フォーマット"), formats, grid, 0);
    AddCombo(IDC_DEV_REC_TIMES_MIN, QStringLiteral("最小録音時間（秒）"),
             Numbers(kRecTimesMinFirst, kRecTimesMinLast), grid, 1);
    AddCombo(IDC_DEV_REC_TIMES_MAX, QStringLiteral("最大録音時間（秒）"),
             Numbers(0, kRecTimesMaxLast), grid, 2);
    AddCombo(IDC_DEV_REC_MODE, QStringLiteral("録音モード"), modes, grid, 3);
    AddCombo(IDC_DEV_REC_STOP_INTERVAL, QStringLiteral("録音停止時間（秒）"),
             Numbers(kRecStopFirst, kRecStopLast), grid, 4);
    return box;
}

void CKM7TPropSetDevInfo::AddSpin(int id, const QString& label, int min, int max, QGridLayout* grid,
                                  int row) {
    auto* spin = new QSpinBox;
    spin->setRange(min, max);
    // Judged when the value is entered, not at every key typed.
    spin->setKeyboardTracking(false);
    Register(id, spin, label);
    auto* caption = new QLabel(label);
    caption->setBuddy(spin);
    grid->addWidget(caption, row, 0);
    grid->addWidget(spin, row, 1);
    connect(spin, &QSpinBox::valueChanged, this,
            [this, id](int value) { m_logic->OnVoiceValueChanged(id, value); });
}

QGroupBox* CKM7TPropSetDevInfo::BuildVoice() {
    auto* box = new QGroupBox(QStringLiteral("音声検出"));
    auto* grid = new QGridLayout(box);
    AddSpin(IDC_DEV_VOICE_ON_LEVEL, QStringLiteral("開始レベル（dBFS）"), kVoiceLevelMin,
            kVoiceLevelMax, grid, 0);
    AddSpin(IDC_DEV_VOICE_OFF_LEVEL, QStringLiteral("終了レベル（dBFS）"), kVoiceLevelMin,
            kVoiceLevelMax, grid, 1);
    AddSpin(IDC_DEV_VOICE_ON_TIME, QStringLiteral("開始判定時間（ミリ秒）"), 0, kVoiceTimeMax, grid,
            2);
    AddSpin(IDC_DEV_VOICE_OFF_TIME, QStringLiteral("終了判定時間（ミリ秒）"), 0, kVoiceTimeMax,
            grid, 3);
    AddSpin(IDC_DEV_PRE_ROLL, QStringLiteral("録音前の保持時間（秒）"), 0, kPreRollMax, grid, 4);
    m_meter = new LevelMeter;
    Register(IDC_DEV_LEVEL_METER, m_meter, QStringLiteral("回線レベル"));
    grid->addWidget(new QLabel(QStringLiteral("回線レベル")), 5, 0);
    grid->addWidget(m_meter, 5, 1);
    auto* legend = new QLabel(QStringLiteral("赤線：開始レベル　青線：終了レベル"));
    grid->addWidget(legend, 6, 0, 1, 2);
    return box;
}

QGroupBox* CKM7TPropSetDevInfo::BuildExtensions() {
    auto* box = new QGroupBox(QStringLiteral("拡張機能"));
    auto* column = new QVBoxLayout(box);
    const auto radios = [this](const QString& title, int offId, int onId) {
        auto* group = new QGroupBox(title);
        auto* rows = new QVBoxLayout(group);
        auto* row = new QHBoxLayout;
        rows->addLayout(row);
        auto* off = new QRadioButton(QStringLiteral("使用しない"));
        auto* on = new QRadioButton(QStringLiteral("使用する"));
        Register(offId, off, off->text());
        Register(onId, on, on->text());
        auto* buttons = new QButtonGroup(group);
        buttons->addButton(off);
        buttons->addButton(on);
        row->addWidget(off);
        row->addWidget(on);
        row->addStretch();
        return group;
    };
    column->addWidget(
        radios(QStringLiteral("Busylight"), IDC_DEV_BUSYLIGHT_OFF, IDC_DEV_BUSYLIGHT_ON));
    QGroupBox* monitor =
        radios(QStringLiteral("モニター機能"), IDC_DEV_MONITOR_OFF, IDC_DEV_MONITOR_ON);
    auto* monitorRows = static_cast<QVBoxLayout*>(monitor->layout());
    auto* notRecord = new QCheckBox(QStringLiteral("録音しない"));
    Register(IDC_DEV_NOT_RECORD, notRecord, notRecord->text());
    auto* folder = new QLineEdit;
    // Wide enough for a folder under the operator's home.
    folder->setMinimumWidth(folder->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('m'))));
    Register(IDC_DEV_MONITOR_FOLDER, folder,
             QStringLiteral("モニター機能システムファイル保存フォルダー"));
    auto* choose = new QPushButton(QStringLiteral("..."));
    Register(IDC_DEV_MONITOR_CHOOSE, choose, kMonitorFolderTitle);
    choose->setFixedWidth(choose->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder);
    folderRow->addWidget(choose);
    monitorRows->addWidget(notRecord);
    monitorRows->addLayout(folderRow);
    column->addWidget(monitor);

    connect(qobject_cast<QRadioButton*>(Control(IDC_DEV_MONITOR_ON)), &QRadioButton::toggled, this,
            [this](bool on) { m_logic->OnMonitorRadio(on); });
    connect(choose, &QPushButton::clicked, this, [this] { m_logic->OnChooseMonitorFolder(); });
    return box;
}

// --- DevicePageView -------------------------------------------------------------

void CKM7TPropSetDevInfo::SetText(int control, std::string_view text) {
    QWidget* w = Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(Q(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(Q(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(Q(text));
        button->setAccessibleName(Q(text));
    }
}

std::string CKM7TPropSetDevInfo::Text(int control) const {
    QWidget* w = Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    return {};
}

void CKM7TPropSetDevInfo::Enable(int control, bool enabled) {
    if (QWidget* w = Control(control)) w->setEnabled(enabled);
}

bool CKM7TPropSetDevInfo::IsEnabled(int control) const {
    QWidget* w = Control(control);
    return w && w->isEnabled();
}

void CKM7TPropSetDevInfo::SetValue(int control, int value) {
    QWidget* w = Control(control);
    const QSignalBlocker quiet(w);
    if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        slider->setValue(value);
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        spin->setValue(value);
}

int CKM7TPropSetDevInfo::Value(int control) const {
    QWidget* w = Control(control);
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return slider->value();
    if (auto* spin = qobject_cast<QSpinBox*>(w)) return spin->value();
    return 0;
}

void CKM7TPropSetDevInfo::Select(int control, int index) {
    auto* combo = qobject_cast<QComboBox*>(Control(control));
    if (!combo) return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

int CKM7TPropSetDevInfo::Selected(int control) const {
    auto* combo = qobject_cast<QComboBox*>(Control(control));
    return combo ? combo->currentIndex() : -1;
}

void CKM7TPropSetDevInfo::SetChecked(int control, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(Control(control));
    if (!button) return;
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
}

bool CKM7TPropSetDevInfo::IsChecked(int control) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(control));
    return button && button->isChecked();
}

void CKM7TPropSetDevInfo::ShowLevel(int centiDbfs, int onDbfs, int offDbfs) {
    m_meter->SetLevel(centiDbfs, onDbfs, offDbfs);
}

}  // namespace km7t
