/*
 * Builds the player dialog's widgets and passes what the operator does to a PlayerWindowLogic,
 * which works on the window in turn through the methods here, naming controls by id. Register
 * enters the widgets in one id map, and Control looks them up there. The constructor builds the
 * areas first, then the logic, then connects the search, as each step needs the one before.
 * RunModal and Open run the logic's OnInitDialog before the window shows, and a request to close
 * goes to the logic until EndDialog has raised m_ending.
 */
#include "CKM7TPlayerDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace km7t {

namespace {
// The length goes along because a string_view need not end in a zero byte.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

CKM7TPlayerDlg::CKM7TPlayerDlg(const Services& s, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("再生画面"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    auto* top = new QVBoxLayout(this);
    top->addWidget(BuildSearchArea());
    top->addWidget(BuildPlaybackArea());
    top->addWidget(BuildVolumeArea());

    auto* back = new QPushButton(QStringLiteral("戻る"));
    // Return presses this button from the text fields too. The other push buttons switch
    // autoDefault off, as a focused auto-default button would otherwise take the key.
    back->setDefault(true);
    back->setAutoDefault(true);
    Register(IDC_PLAYER_BACK, back, back->text());
    // m_logic is still null here. The lambda reads it at the click, which cannot come before the
    // constructor is done; the handlers connected in the Build methods rely on the same.
    connect(back, &QPushButton::clicked, this, [this] { m_logic->OnBack(); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(back);
    top->addLayout(row);

    // The areas are built by now, so whatever the logic asks of the window by id finds its
    // control.
    m_logic = std::make_unique<PlayerWindowLogic>(PlayerWindowLogic::Parts{
        *this, s.player, s.timers, s.boxes, s.endpoints, s.control, s.indicators, s.settings,
        this, &s.clock});
    ConnectSearchArea();
}

// Kept apart from BuildSearchArea, which runs before the logic, and with it the search object,
// exists.
void CKM7TPlayerDlg::ConnectSearchArea() {
    PlayerSearch& search = *m_logic->search();
    m_resultModel = std::make_unique<RecFileListModel>(search.Search());
    AttachRecFileList(*m_results, *m_resultModel,
                      [this](int column) { m_logic->search()->OnHeaderClicked(column); });
    connect(m_results, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // An invalid index has row -1, which the cast would turn into a huge row number, so it is
        // passed on as no row.
        m_logic->OnResultDoubleClicked(
            index.isValid() ? std::optional<std::size_t>(static_cast<std::size_t>(index.row()))
                            : std::nullopt);
    });
    // 1076 and 1111 must be registered as push buttons; for another type the cast gives null and
    // the connect fails.
    connect(qobject_cast<QPushButton*>(Control(1076)), &QPushButton::clicked, this,
            [this] { m_logic->search()->OnRunSearch(); });
    connect(qobject_cast<QPushButton*>(Control(1111)), &QPushButton::clicked, this,
            [this] { m_logic->search()->OnClearSearch(); });
}

// The members, the logic among them, are destroyed before the QDialog base deletes the child
// widgets, so nothing that runs while those widgets go may use m_logic.
CKM7TPlayerDlg::~CKM7TPlayerDlg() = default;

// Takes no ownership: a widget gets its Qt parent through the layout it is put in. A second widget
// under the same id replaces the first in the map. The object name is the id in decimal, so
// findChild can look for "1076".
void CKM7TPlayerDlg::Register(int id, QWidget* w, const QString& accessibleName) {
    m_controls[id] = w;
    w->setObjectName(QString::number(id));
    w->setAccessibleName(accessibleName);
}

QWidget* CKM7TPlayerDlg::BuildSearchArea() {
    // The recording search (criteria, 検索実行 / 検索クリア, the result list);
    // logic().search() runs it, a double click goes to logic().
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    auto* criteria = new QGroupBox(QStringLiteral("音声ファイル保存先"));
    auto* grid = new QGridLayout(criteria);
    grid->addWidget(new QLabel(QStringLiteral("音声ファイル保存先フォルダー情報")), 0, 0, 1, 6);
    const struct {
        int id;
        const char* label;
        int maxLength;
    } edits[] = {{1019, "拠点番号", 5}, {1027, "内線番号", 5}, {1029, "シリアルＮＯ．", 5}};
    // Each field takes two columns, label then edit, so three of them fill columns 0 to 5. The
    // rows that run across the grid span 6 for that reason; a fourth field would need wider spans.
    int column = 0;
    for (const auto& e : edits) {
        auto* edit = new QLineEdit;
        edit->setMaxLength(e.maxLength);
        Register(e.id, edit, QString::fromUtf8(e.label));
        grid->addWidget(new QLabel(QString::fromUtf8(e.label)), 1, column);
        grid->addWidget(edit, 1, column + 1);
        column += 2;
    }
    auto* startDate = new QDateEdit;
    auto* startTime = new QTimeEdit;
    auto* endDate = new QDateEdit;
    auto* endTime = new QTimeEdit;
    // Seconds are not shown, and EnteredSearchFields does not read them either.
    startTime->setDisplayFormat(QStringLiteral("HH:mm"));
    endTime->setDisplayFormat(QStringLiteral("HH:mm"));
    for (QDateEdit* date : {startDate, endDate}) date->setCalendarPopup(true);
    Register(1082, startDate, QStringLiteral("録音 年　月　日"));
    Register(1085, startTime, QStringLiteral("時　分"));
    Register(1088, endDate, QStringLiteral("～ 年　月　日"));
    Register(1090, endTime, QStringLiteral("～ 時　分"));
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("録音 年　月　日")));
    range->addWidget(startDate);
    range->addWidget(new QLabel(QStringLiteral("時　分")));
    range->addWidget(startTime);
    range->addWidget(new QLabel(QStringLiteral("～")));
    range->addWidget(new QLabel(QStringLiteral("年　月　日")));
    range->addWidget(endDate);
    range->addWidget(new QLabel(QStringLiteral("時　分")));
    range->addWidget(endTime);
    grid->addLayout(range, 2, 0, 1, 6);
    auto* remark = new QLineEdit;
    // The limit counts UTF-16 units, not bytes: 64 kanji fit, and Text returns them as 192 bytes
    // of UTF-8.
    remark->setMaxLength(64);
    Register(1032, remark, QStringLiteral("検索付加情報入力"));
    grid->addWidget(new QLabel(QStringLiteral("検索付加情報入力")), 3, 0);
    grid->addWidget(remark, 3, 1, 1, 3);
    auto* run = new QPushButton(QStringLiteral("検索実行"));
    auto* clear = new QPushButton(QStringLiteral("検索クリア"));
    for (QPushButton* b : {run, clear}) b->setAutoDefault(false);
    Register(1076, run, run->text());
    Register(1111, clear, clear->text());
    grid->addWidget(run, 3, 4);
    grid->addWidget(clear, 3, 5);
    v->addWidget(criteria);

    auto* results = new QGroupBox(QStringLiteral("音声ファイル検索結果"));
    auto* list = new QTableView;
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at most, matching the single row that a double click passes to the logic.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->setMinimumHeight(140);
    Register(1078, list, QStringLiteral("音声ファイル検索結果"));
    m_results = list;
    auto* rv = new QVBoxLayout(results);
    rv->addWidget(list);
    v->addWidget(results);
    m_searchArea = area;
    return area;
}

QWidget* CKM7TPlayerDlg::BuildPlaybackArea() {
    auto* box = new QGroupBox(QStringLiteral("音声ファイル再生"));
    auto* grid = new QGridLayout(box);
    auto* file = new QLineEdit;
    file->setMaxLength(256);
    // Starts disabled, as do the position slider and the Play, Stop and FF buttons, until Enable
    // is called for them.
    file->setEnabled(false);
    Register(IDC_PLAYER_FILE, file, QStringLiteral("再生ファイル選択"));
    auto* choose = new QPushButton(QStringLiteral("..."));
    choose->setAutoDefault(false);
    Register(IDC_PLAYER_CHOOSE, choose, QStringLiteral("再生ファイル選択 ..."));
    connect(choose, &QPushButton::clicked, this, [this] { m_logic->OnChooseFile(); });
    grid->addWidget(new QLabel(QStringLiteral("再生ファイル選択")), 0, 0);
    grid->addWidget(file, 0, 1, 1, 3);
    grid->addWidget(choose, 0, 4);

    m_devices = new QComboBox;
    m_devices->setEditable(true);
    Register(IDC_PLAYER_DEVICE, m_devices, QStringLiteral("再生デバイス選択"));
    // The activated signal comes from the operator's choice alone, even when the same entry is
    // picked again. A selection made by SelectDevice does not raise it.
    connect(m_devices, &QComboBox::activated, this,
            [this](int index) { m_logic->OnDeviceSelected(index); });
    // The label names the combo for screen readers (Qt reads a combo by its
    // current text otherwise).
    auto* devicesLabel = new QLabel(QStringLiteral("再生デバイス選択"));
    devicesLabel->setBuddy(m_devices);
    grid->addWidget(devicesLabel, 1, 0);
    grid->addWidget(m_devices, 1, 1, 1, 4);

    m_position = new QSlider(Qt::Horizontal);
    m_position->setRange(0, kPositionRange);
    m_position->setPageStep(kPositionRange / 10);
    m_position->setTickPosition(QSlider::NoTicks);
    m_position->setEnabled(false);
    Register(IDC_PLAYER_POSITION, m_position, QStringLiteral("再生位置"));
    // sliderMoved is raised only during a drag, unlike valueChanged, so playback moving the slider
    // through SetSliderValue is not taken for a seek.
    connect(m_position, &QSlider::sliderMoved, this,
            [this](int value) { m_logic->OnPositionScroll(ScrollCode::ThumbTrack, value); });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_logic->OnPositionScroll(ScrollCode::EndScroll, m_position->value());
    });
    // Keys and clicks on the groove arrive as actions. At this point sliderPosition already holds
    // the new place while value still has the old one: a page step right from 0 passes on
    // kPositionRange / 10. A drag arrives as SliderMove, which neither test matches, so it is not
    // reported twice.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        const bool page = action == QAbstractSlider::SliderPageStepAdd ||
                          action == QAbstractSlider::SliderPageStepSub;
        const bool line = action == QAbstractSlider::SliderSingleStepAdd ||
                          action == QAbstractSlider::SliderSingleStepSub;
        if (!page && !line) return;
        // A line step sends no code of its own, only the EndScroll that follows.
        if (page)
            m_logic->OnPositionScroll(action == QAbstractSlider::SliderPageStepAdd
                                          ? ScrollCode::PageRight
                                          : ScrollCode::PageLeft,
                                      m_position->sliderPosition());
        // The slider has its new value once the action is done; then the
        // operator has let go, as after a drag.
        QTimer::singleShot(0, this, [this] {
            m_logic->OnPositionScroll(ScrollCode::EndScroll, m_position->value());
        });
    });
    grid->addWidget(m_position, 2, 0, 1, 5);

    const struct {
        int id;
        const char* text;
        void (PlayerWindowLogic::*handler)();
    } buttons[] = {{IDC_PLAYER_PLAY, "Play", &PlayerWindowLogic::OnPlayButton},
                   {IDC_PLAYER_STOP, "Stop", &PlayerWindowLogic::OnStopButton},
                   {IDC_PLAYER_FF, "FF", &PlayerWindowLogic::OnFastForwardButton}};
    // Column 0 holds the labels in the rows above, so the buttons take columns 1 to 3.
    int column = 1;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text));
        button->setAutoDefault(false);
        button->setEnabled(false);
        Register(b.id, button, button->text());
        // Copied, since b refers to a local array that is gone by the time of a click.
        auto handler = b.handler;
        connect(button, &QPushButton::clicked, this, [this, handler] { (*m_logic.*handler)(); });
        grid->addWidget(button, 3, column++);
    }
    return box;
}

QSlider* CKM7TPlayerDlg::AddVolumeSlider(int id, int textId, const QString& label,
                                         QGridLayout* grid, int row) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setPageStep(20);
    Register(id, slider, label.section(QChar(u'　'), 0, 0).remove(QChar(u'：')).trimmed());
    auto* text = new QLabel(QStringLiteral("0"));
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setMinimumWidth(30);
    Register(textId, text, label + QStringLiteral(" %"));
    // valueChanged covers drags, keys and clicks alike. The number beside the slider is not
    // written here; it changes through SetText with textId.
    connect(slider, &QSlider::valueChanged, this,
            [this, id](int value) { m_logic->OnVolumeScroll(id, ScrollCode::ThumbPosition, value); });
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(text, row, 2);
    grid->addWidget(new QLabel(QStringLiteral("%")), row, 3);
    return slider;
}

QWidget* CKM7TPlayerDlg::BuildVolumeArea() {
    auto* box = new QGroupBox(QStringLiteral("再生音量調整"));
    auto* grid = new QGridLayout(box);
    AddVolumeSlider(IDC_PLAYER_VOL_RECV, IDC_PLAYER_VOL_RECV_TEXT, QStringLiteral("受話　 ："),
                    grid, 0);
    AddVolumeSlider(IDC_PLAYER_VOL_SEND, IDC_PLAYER_VOL_SEND_TEXT, QStringLiteral("送話　 ："),
                    grid, 1);
    AddVolumeSlider(IDC_PLAYER_VOL_MASTER, IDC_PLAYER_VOL_MASTER_TEXT,
                    QStringLiteral("マスター："), grid, 2);
    return box;
}

int CKM7TPlayerDlg::RunModal() {
    m_logic->OnInitDialog();
    // OnInitDialog may already have called EndDialog. exec would then clear that result and show a
    // window that was meant to be over, so the stored result is returned.
    if (m_ending) return result();
    return exec();
}

// Returns at once, unlike RunModal, and leaves the window to the running event loop.
void CKM7TPlayerDlg::Open() {
    m_logic->OnInitDialog();
    show();
}

// Null for an unknown id. qobject_cast passes null through, so SetText, Text, SetSliderValue and
// SliderValue then do nothing or return an empty value.
QWidget* CKM7TPlayerDlg::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CKM7TPlayerDlg::SetText(int control, std::string_view text) {
    QWidget* w = Control(control);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(Q(text));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(Q(text));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(Q(text));
        // The accessible name was taken from the first caption and would go on announcing it.
        // Edits and labels keep theirs, which names the field and not its content.
        b->setAccessibleName(Q(text));
    }
}

// A combo, a slider or an unknown id gives an empty string, which the caller cannot tell from an
// empty field.
std::string CKM7TPlayerDlg::Text(int control) const {
    QWidget* w = Control(control);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    return {};
}

void CKM7TPlayerDlg::Enable(int control, bool enabled) {
    if (QWidget* w = Control(control)) w->setEnabled(enabled);
}

bool CKM7TPlayerDlg::IsEnabled(int control) const {
    QWidget* w = Control(control);
    // Also false when a parent is disabled: after EnableSearchArea(false) every control in that
    // area reports false, whatever its own state.
    return w && w->isEnabled();
}

void CKM7TPlayerDlg::SetSliderValue(int control, int value) {
    if (auto* s = qobject_cast<QSlider*>(Control(control))) {
        // A value the window sets is no operator's move.
        const QSignalBlocker quiet(s);
        // setValue clamps to the slider's range, so 120 on a volume slider becomes 100. The handle
        // still moves, as its painting does not hang on the blocked signals.
        s->setValue(value);
    }
}

int CKM7TPlayerDlg::SliderValue(int control) const {
    auto* s = qobject_cast<QSlider*>(Control(control));
    return s ? s->value() : 0;
}

bool CKM7TPlayerDlg::AddDevice(std::string_view name) {
    const QSignalBlocker quiet(m_devices);
    const int before = m_devices->count();
    m_devices->addItem(Q(name));
    // QComboBox drops an item beyond its maxCount without a word, so the count is what tells
    // whether the name went in.
    return m_devices->count() == before + 1;
}

void CKM7TPlayerDlg::SelectDevice(int index) {
    const QSignalBlocker quiet(m_devices);
    m_devices->setCurrentIndex(index);
}

// Gives -1 when no entry is selected.
int CKM7TPlayerDlg::SelectedDevice() const { return m_devices->currentIndex(); }

// repaint draws before it returns, where update would wait for the event loop, so a change shows
// even if the caller then keeps the thread busy.
void CKM7TPlayerDlg::Repaint() { repaint(); }

void CKM7TPlayerDlg::RaiseTopmost() {
    // Changing a window flag hides a visible window, so show has to come after it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
}

std::optional<std::string> CKM7TPlayerDlg::ChooseFile(const std::string& folder) {
    // A chooser that has been set answers in place of the file dialog.
    if (m_chooser) return m_chooser(folder);
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString::fromStdString(folder), QStringLiteral("Audio Files (*.wav)"));
    // Qt returns an empty path when the dialog is cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void CKM7TPlayerDlg::EndDialog(int result) {
    // Raised before done, so that a close or reject from then on takes the plain Qt route and does
    // not call OnCancel again. RunModal reads it too.
    m_ending = true;
    done(result);
}

// Disabling the parent greys out the whole area, and each control gets its own earlier state back
// when the area is enabled again.
void CKM7TPlayerDlg::EnableSearchArea(bool enabled) { m_searchArea->setEnabled(enabled); }

namespace {
// An impossible date, with month 0 say, makes an invalid QDate, which setDate ignores, so the
// field keeps what it had.
QDate DateOf(const LocalDateTime& t) { return QDate(t.year, t.month, t.day); }
QTime TimeOf(const LocalDateTime& t) { return QTime(t.hour, t.minute, t.second); }
// Cuts to the full minute: a field filled from 09:30:45 is read back as 09:30:00.
LocalDateTime ToMinute(const QDate& date, const QTime& time) {
    return LocalDateTime{date.year(), date.month(), date.day(), time.hour(), time.minute(), 0, 0};
}
}  // namespace

void CKM7TPlayerDlg::ShowSearchFields(const SearchFields& f) {
    SetText(1019, f.siteNumber);
    SetText(1027, f.extensionNumber);
    SetText(1029, f.serialNumber);
    SetText(1032, f.remark);
    // The casts are used unchecked, so these ids must stay registered with just these types: 1082
    // and 1085 make up the start, 1088 and 1090 the end.
    qobject_cast<QDateEdit*>(Control(1082))->setDate(DateOf(f.start));
    qobject_cast<QTimeEdit*>(Control(1085))->setTime(TimeOf(f.start));
    qobject_cast<QDateEdit*>(Control(1088))->setDate(DateOf(f.end));
    qobject_cast<QTimeEdit*>(Control(1090))->setTime(TimeOf(f.end));
}

SearchFields CKM7TPlayerDlg::EnteredSearchFields() const {
    SearchFields f;
    f.siteNumber = Text(1019);
    f.extensionNumber = Text(1027);
    f.serialNumber = Text(1029);
    f.remark = Text(1032);
    f.start = ToMinute(qobject_cast<QDateEdit*>(Control(1082))->date(),
                       qobject_cast<QTimeEdit*>(Control(1085))->time());
    f.end = ToMinute(qobject_cast<QDateEdit*>(Control(1088))->date(),
                     qobject_cast<QTimeEdit*>(Control(1090))->time());
    return f;
}

// The model is created by ConnectSearchArea at the end of the constructor, so the listing and
// sorting calls must not come before that.
void CKM7TPlayerDlg::BeginListing() { m_resultModel->BeginListing(); }

void CKM7TPlayerDlg::EndListing() {
    // The model is finished first, so a slot on searchListed finds the listing complete.
    m_resultModel->EndListing();
    emit searchListed();
}

void CKM7TPlayerDlg::BeginSort() { m_resultModel->BeginSort(); }

void CKM7TPlayerDlg::EndSort(int column, const std::vector<std::uint32_t>& order) {
    m_resultModel->EndSort(column, order);
}

void CKM7TPlayerDlg::closeEvent(QCloseEvent* event) {
    // EndDialog has run, so this close belongs to the dialog's own end and is let through.
    if (m_ending) {
        event->accept();
        return;
    }
    // The logic undoes what the window changed and ends it.
    event->ignore();
    m_logic->OnCancel();
}

// QDialog's own reject would end the dialog without asking the logic, so Esc needs this override
// as well as closeEvent.
void CKM7TPlayerDlg::reject() {
    // Esc, as the close box.
    if (m_ending) {
        QDialog::reject();
        return;
    }
    m_logic->OnCancel();
}

}  // namespace km7t
