// The main window on the offscreen platform, driven by recording control:
// what each display shows, the remark field as typed and pasted, and the
// register and discard buttons.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "RecordingFixture.h"
#include "shell/CQVMKM7TRecorderDlg.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

// The real window is the view here, and its signals drive recording control the way the shell
// otherwise would. The fixture base supplies the block, the scripted library, the message boxes
// and the simulated time that the tests read and move on.
class MainWindowGuiTest : public ::testing::Test, protected test::RecordingFixtureBase {
protected:
    // Built together with the fixture, so a QApplication has to exist before a test object is
    // made: Qt ends the program when a widget is constructed without one.
    CQVMKM7TRecorderDlg dialog;

    // Each test calls this first, since the mode differs from test to test and SetUp cannot take
    // it. Control has to exist before the first click, because the lambdas go through `control`
    // when they run.
    void Start(int recMode) {
        Build(dialog, recMode);
        library.voiceState = 0;
        // Only these four ids reach control. A click on another button still emits the signal, but
        // nothing answers it in these tests.
        QObject::connect(&dialog, &CQVMKM7TRecorderDlg::commandClicked, [this](int id) {
            if (id == IDC_REC_BUTTON) control->OnBnClickedRecButton();
            if (id == IDC_PAUSE) control->OnPauseButton();
            if (id == IDC_REGISTER) control->OnRegisterButton();
            if (id == IDC_DISCARD) control->OnDiscardButton();
        });
        // OnRemarkChanged takes no argument, so the edited text is dropped here.
        QObject::connect(&dialog, &CQVMKM7TRecorderDlg::remarkEdited,
                         [this](const QString&) { control->OnRemarkChanged(); });
        // Qt reports a child widget as visible only while its window is shown, so the visibility
        // checks depend on this.
        dialog.show();
    }
    // Runs before the members are destroyed, so control is taken down while the dialog it writes
    // to still exists.
    void TearDown() override { TearDownControl(); }

    QWidget* W(int id) const { return dialog.Control(id); }
    // Gives null if the control is not a line edit, as qobject_cast does.
    QLineEdit* Remark() const { return qobject_cast<QLineEdit*>(W(IDC_REMARK)); }
    // Sends mouse events instead of calling a slot, so a disabled button does not react, just as
    // for an operator.
    void Click(int id) { QTest::mouseClick(W(id), Qt::LeftButton); }
    // Records in mode 2 for two seconds and stops: the file awaits 登録.
    void RecordAndStop() {
        // The same button starts and stops in mode 2; the two clicks differ only in the state they
        // find.
        Click(IDC_REC_BUTTON);
        Elapse(2000);
        Click(IDC_REC_BUTTON);
        // A fatal assertion leaves only this helper. The calling test runs on, so its later
        // failures can follow from this one.
        ASSERT_TRUE(control->awaitingRegistration());
    }
};

// The phase whose display is `kind`: the settings-allowed answer follows the
// phase, so each kind is shown by entering its phase.
RecordingPhase PhaseShowing(int kind) {
    // The first row with this display wins when several phases share one; a kind without a row
    // falls back to Idle.
    for (const PhaseRow& row : kPhaseTable)
        if (row.display == kind) return row.phase;
    return RecordingPhase::Idle;
}

// One row sets the mode and the discard permission, names the display to enter, and lists what
// each control must then show.
struct DisplayCase {
    int kind;
    int mode;
    int destruction;
    // Enabled: record, PAUSE, 登録, remark, 破棄, 再生.
    bool rec, pause, reg, remark, discard, play;
    int recIcon;
    bool settingsAllowed;
};

TEST_F(MainWindowGuiTest, EachDisplayKindSetsEveryControl) {
    Start(0);
    // All rows run on one dialog, so a control that a display leaves alone keeps the state of the
    // display before it. Moving or adding rows can therefore change what a row has to expect.
    const DisplayCase cases[] = {
        {kDisplayIdle, 0, 1, false, false, false, false, false, true, IDI_REC_IDLE, true},
        {kDisplayIdle, 2, 1, true, false, false, false, false, true, IDI_REC_IDLE, true},
        {kDisplayRecording, 0, 1, false, false, false, false, false, false, IDI_REC_RUNNING, false},
        {kDisplayRecording, 1, 1, true, true, false, false, false, false, IDI_REC_RUNNING, false},
        {kDisplayRecording, 2, 1, true, true, false, false, false, false, IDI_REC_RUNNING, false},
        // 再生 keeps what the recording display left.
        {kDisplayAwaitingRegistration, 1, 1, false, false, true, true, true, false, IDI_REC_IDLE,
         false},
        // Without the discard permission 破棄 stays as it was (disabled).
        {kDisplayAwaitingRegistration, 2, 0, false, false, true, true, false, false, IDI_REC_IDLE,
         false},
        {kDisplaySaving, 2, 1, false, false, false, false, false, false, IDI_REC_IDLE, false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " mode " << c.mode);
        // Stored before the phase is entered, since the display takes both words into account:
        // recording in mode 0 disables the record button, in modes 1 and 2 it enables it.
        StoreWord(block.RecMode, c.mode);
        StoreWord(block.RecFileDestruction, c.destruction);
        // Each kind is entered the way the recorder gets there.
        if (c.kind == kDisplayAwaitingRegistration || c.kind == kDisplaySaving)
            control->SetRecStatus(kDisplayRecording, "録音中");
        // Leaves text for the recording display to clear; with an empty field the check at the end
        // of the loop would prove nothing.
        Remark()->setText("old");
        control->EnterPhase(PhaseShowing(c.kind), "text");
        EXPECT_EQ(W(IDC_REC_BUTTON)->isEnabled(), c.rec);
        EXPECT_EQ(W(IDC_PAUSE)->isEnabled(), c.pause);
        EXPECT_EQ(W(IDC_REGISTER)->isEnabled(), c.reg);
        EXPECT_EQ(W(IDC_REMARK)->isEnabled(), c.remark);
        EXPECT_EQ(W(IDC_DISCARD)->isEnabled(), c.discard);
        EXPECT_EQ(W(IDC_PLAY)->isEnabled(), c.play);
        EXPECT_EQ(dialog.Icon(IDC_REC_BUTTON), c.recIcon);
        EXPECT_EQ(dialog.Icon(IDC_PAUSE), IDI_NOT_PAUSED);
        EXPECT_EQ(control->settingsAllowed(), c.settingsAllowed);
        EXPECT_EQ(dialog.Text(IDC_STATUS), "text");
        if (c.kind == kDisplayRecording) {
            EXPECT_EQ(Remark()->text(), "");
        }
    }
    // Follows the saving row, which left the record button disabled, so the button must still be
    // disabled afterwards.
    control->SetRecStatus(kDisplayTextOnly, "only the text");
    EXPECT_EQ(dialog.Text(IDC_STATUS), "only the text");
    EXPECT_FALSE(W(IDC_REC_BUTTON)->isEnabled()) << "kind 2 changes no control";
}

// The state reads in the ordinary colours (read-only, not a greyed-out
// field), and a running recording shows at a glance also in mode 0, where
// the record button is disabled: its icon stays red, and the elapsed time
// stands beside the status.
TEST_F(MainWindowGuiTest, TheStatusStaysReadableAndARecordingShowsAtAGlance) {
    Start(0);
    auto* status = qobject_cast<QLineEdit*>(W(IDC_STATUS));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isReadOnly());
    EXPECT_TRUE(status->isEnabled());
    EXPECT_EQ(dialog.Text(IDC_ELAPSED), "");

    // The voice and one second are enough for mode 0 to start recording without a click.
    Voice(true);
    Elapse(1000);
    ASSERT_EQ(State(), kRecRecording);
    EXPECT_TRUE(status->isEnabled());
    EXPECT_EQ(dialog.Text(IDC_STATUS), "録音中");
    auto* rec = qobject_cast<QAbstractButton*>(W(IDC_REC_BUTTON));
    ASSERT_FALSE(rec->isEnabled());
    // Qt derives a greyed pixmap for a disabled button unless the icon brings its own. Asking for
    // the Disabled mode and reading the centre of the 32 by 32 image shows that the red survives.
    EXPECT_EQ(rec->icon().pixmap(QSize(32, 32), QIcon::Disabled).toImage().pixelColor(16, 16),
              QColor(0xe0, 0x20, 0x20));
    // Sixty seconds have now passed since the voice came, yet the display must read 59: the second
    // before the recording was seen running is not counted.
    Elapse(59000);
    EXPECT_EQ(dialog.Text(IDC_ELAPSED), "00:59");
    EXPECT_TRUE(W(IDC_ELAPSED)->isVisible());
    EXPECT_EQ(W(IDC_ELAPSED)->accessibleName().toStdString(), "録音時間：00:59");
}

TEST_F(MainWindowGuiTest, TypedAndPastedRemarksLoseTheirRefusedCharacters) {
    Start(2);
    RecordAndStop();
    ASSERT_TRUE(Remark()->isEnabled());

    // Keys arrive one at a time, so the refused character is removed and reported before the next
    // one is typed.
    QTest::keyClicks(Remark(), "a*b");
    EXPECT_EQ(Remark()->text(), "ab");
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"不正な文字です\n"});

    Remark()->clear();
    // A paste changes the field once with the whole text. It holds two refused characters, which
    // with the one typed earlier makes three messages.
    QApplication::clipboard()->setText("a*b?c");
    Remark()->paste();
    EXPECT_EQ(Remark()->text(), "abc");
    EXPECT_EQ(boxes.texts().size(), 3u) << "one message per refused character";
    // Control's own copy must follow the cleaned text, not the text as pasted.
    EXPECT_EQ(control->remark(), "abc");

    Remark()->clear();
    QApplication::clipboard()->setText(QStringLiteral("客先"));
    Remark()->paste();
    EXPECT_EQ(Remark()->text(), QStringLiteral("客先")) << "double-byte characters pass";
}

TEST_F(MainWindowGuiTest, RegisterAndDiscardSettleTheWaitingRecording) {
    Start(2);
    RecordAndStop();
    QTest::keyClicks(Remark(), "memo");
    Click(IDC_REGISTER);
    ASSERT_EQ(moves.size(), 1u);
    // The typed remark becomes the last part of the file name, so "memo" ends it as
    // STEREO_memo.wav.
    EXPECT_TRUE(moves[0].fileName.ends_with("STEREO_memo.wav")) << moves[0].fileName;
    EXPECT_EQ(dialog.Text(IDC_STATUS), "待機中");
    EXPECT_FALSE(W(IDC_REGISTER)->isEnabled());
    EXPECT_TRUE(W(IDC_REC_BUTTON)->isEnabled());

    RecordAndStop();
    // Read before the discard, while this recording is still the current one; both the file check
    // and the expected status need the path.
    const std::string path = capture.CapturePath();
    ASSERT_TRUE(W(IDC_DISCARD)->isEnabled());
    Click(IDC_DISCARD);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(dialog.Text(IDC_STATUS), "待機中：音声ファイルを破棄しました。" + path + " ");
    // Still the one move from the registration: a discarded recording is not handed on.
    EXPECT_EQ(moves.size(), 1u);
}

TEST_F(MainWindowGuiTest, MinimisingHidesIntoTheTrayAndTheMenuHasNoSettingsYet) {
    Start(0);
    dialog.SetHideWhenMinimised(true);
    dialog.showMinimized();
    // Hiding happens while events are handled, so they are processed in the waiting condition
    // until the window is gone.
    ASSERT_TRUE(test::WaitFor([&] {
        QCoreApplication::processEvents();
        return !dialog.isVisible();
    }));
    dialog.RestoreWindow();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized());

    std::vector<std::pair<int, bool>> offered;
    // Stands in for the popup menu. It notes the entries and picks the settings entry even when
    // that is greyed out, so the refusal has to come from TrackTrayMenu.
    dialog.SetMenuChooser([&](const std::vector<std::pair<int, bool>>& entries) {
        offered = entries;
        return kMenuSettings;
    });
    EXPECT_EQ(dialog.TrackTrayMenu(false), 0) << "a greyed-out entry cannot be chosen";
    EXPECT_EQ(offered, (std::vector<std::pair<int, bool>>{{kMenuSettings, false},
                                                          {kMenuCancel, true}}));
}

TEST_F(MainWindowGuiTest, EnterAndEscapeDoNotCloseTheWindow) {
    // In mode 2 the record button is enabled at idle, so a Return that pressed it would show as a
    // changed state. In a plain QDialog, Return can press a default button and Escape closes the
    // dialog.
    Start(2);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(State(), kRecIdle) << "no button was pressed";
}

TEST_F(MainWindowGuiTest, EveryControlCarriesItsIdAndAnAccessibleName) {
    const std::pair<int, const char*> controls[] = {
        {IDC_REC_BUTTON, "開始"}, {IDC_PAUSE, "PAUSE"},      {IDC_STATUS, "状態"},
        {IDC_MODE_NAME, "録音モード"}, {IDC_REMARK, "付加情報"}, {IDC_SAVE_INFO, "保存情報"},
        {IDC_REGISTER, "登録"},   {IDC_DISCARD, "破棄"},     {IDC_PLAY, "再生"},
        {IDC_SETTINGS, "設定"},   {1, "終了"},               {2, "キャンセル"},
        {1055, "SaveUTF8"},       {IDC_DIAGNOSTIC, "診断情報"}, {IDC_ELAPSED, "録音時間"},
    };
    for (const auto& [id, name] : controls) {
        // A control's object name is its id in decimal, such as "1055", which lets outside tools
        // find it. The lookup by name and the one by id must give the same widget.
        QWidget* w = dialog.findChild<QWidget*>(QString::number(id));
        ASSERT_NE(w, nullptr) << id;
        EXPECT_EQ(w, W(id));
        EXPECT_EQ(w->accessibleName().toStdString(), name) << id;
    }
    // The mode label's name carries the mode it shows: a screen reader reads
    // a label by its name alone.
    dialog.SetText(IDC_MODE_NAME, kRecModeNames[2]);
    EXPECT_EQ(W(IDC_MODE_NAME)->accessibleName().toStdString(),
              std::string("録音モード：") + kRecModeNames[2]);
}

}  // namespace
}  // namespace km7t
