// The phases of recording control: the table and its queries on their own,
// the phases a recording passes through, and the hold of a window (the
// player and the settings sheet) that suspends automatic recording.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "RecordingControlFixture.h"
#include "platform/RecorderMessages.h"

namespace km7t {
namespace {

using P = RecordingPhase;
using test::RecordingControlTest;

// What each phase answers. Written out by hand, so that an edit of the
// table or of a query shows here.
struct Answers {
    P phase;
    int word;
    int display;
    bool atRest, startPending, records, paused, mayPause, awaiting, fileHeld, settings;
};

constexpr bool F = false, T = true;
constexpr Answers kAnswers[] = {
    // phase, word, display; at rest, start pending, records, paused, may pause, awaiting,
    // file held, settings
    {P::Idle, kRecIdle, kDisplayIdle, T, F, F, F, F, F, F, T},
    {P::StartDelay, kRecStartRequested, kDisplayKept, F, T, F, F, F, F, T, F},
    {P::Starting, kRecStartRequested, kDisplayKept, F, T, F, F, T, F, T, F},
    {P::Recording, kWordKept, kDisplayRecording, F, F, T, F, T, F, T, F},
    {P::Paused, kWordKept, kDisplayPaused, F, F, T, T, F, F, T, F},
    {P::Stopping, kRecStopping, kDisplayKept, F, F, F, F, F, F, T, F},
    {P::AwaitingRegistration, kRecIdle, kDisplayAwaitingRegistration, T, F, F, F, F, T, T, F},
    {P::Registering, kWordKept, kDisplayKept, F, F, F, F, F, F, T, F},
    {P::Saving, kWordKept, kDisplaySaving, F, F, F, F, F, F, T, F},
    {P::Ending, kRecStartRequested, kDisplayKept, F, F, F, F, F, F, T, F},
};
static_assert(std::size(kAnswers) == kPhaseTable.size());

TEST(RecordingPhaseTableTest, EachPhaseAnswersAsWrittenDown) {
    for (const Answers& a : kAnswers) {
        SCOPED_TRACE(ToString(a.phase));
        EXPECT_EQ(RowOf(a.phase).phase, a.phase);
        EXPECT_EQ(RowOf(a.phase).word, a.word);
        EXPECT_EQ(RowOf(a.phase).display, a.display);
        EXPECT_EQ(IsAtRest(a.phase), a.atRest);
        EXPECT_EQ(MayStartOnVoice(a.phase), a.atRest);
        EXPECT_EQ(StartPending(a.phase), a.startPending);
        EXPECT_EQ(CaptureRecords(a.phase), a.records);
        EXPECT_EQ(IsPaused(a.phase), a.paused);
        EXPECT_EQ(MayPause(a.phase), a.mayPause);
        EXPECT_EQ(IsAwaitingRegistration(a.phase), a.awaiting);
        EXPECT_EQ(CaptureFileHeld(a.phase), a.fileHeld);
        EXPECT_EQ(SettingsAllowed(a.phase, false), a.settings);
        EXPECT_FALSE(SettingsAllowed(a.phase, true)) << "never while a window holds the device";
        EXPECT_EQ(WindowMayTakeDevice(a.phase), a.settings);
    }
}

// The words that other programs, the close request and the waiting-file
// list read mean what they always meant: 0 nothing under way, 1 a start
// asked for (or the end), 2 the device records, 3 a stop.
TEST(RecordingPhaseTableTest, TheWordOfEachPhaseAgreesWithItsQueries) {
    for (const PhaseRow& row : kPhaseTable) {
        SCOPED_TRACE(row.name);
        if (row.word == kWordKept) continue;
        EXPECT_EQ(IsAtRest(row.phase), row.word == kRecIdle);
        EXPECT_EQ(StartPending(row.phase),
                  row.word == kRecStartRequested && row.phase != P::Ending);
        EXPECT_FALSE(CaptureRecords(row.phase)) << "the word 2 is the capture thread's alone";
        EXPECT_EQ(row.phase == P::Stopping, row.word == kRecStopping);
        // Entered and read back, a phase is itself.
        EXPECT_EQ(ObservedPhase(row.phase, row.word), row.phase);
    }
    // The phases that keep the word, with the words they are entered with.
    const std::pair<P, int> kept[] = {
        {P::Recording, kRecRecording}, {P::Paused, kRecRecording},
        {P::Registering, kRecIdle},    {P::Registering, kRecStartRequested},
        {P::Saving, kRecIdle},         {P::Saving, kRecStartRequested},
    };
    for (const auto& [phase, word] : kept)
        EXPECT_EQ(ObservedPhase(phase, word), phase) << ToString(phase);
}

// What the window shows agrees with what the phase allows.
TEST(RecordingPhaseTableTest, TheDisplayOfEachPhaseAgreesWithItsQueries) {
    for (const PhaseRow& row : kPhaseTable) {
        SCOPED_TRACE(row.name);
        // The settings entry and the 再生 button are offered by the idle
        // display only.
        if (SettingsAllowed(row.phase, false)) {
            EXPECT_EQ(row.display, kDisplayIdle);
        }
        if (CaptureRecords(row.phase)) {
            EXPECT_TRUE(row.display == kDisplayRecording || row.display == kDisplayPaused);
        }
        EXPECT_EQ(IsPaused(row.phase), row.display == kDisplayPaused);
        EXPECT_EQ(IsAwaitingRegistration(row.phase), row.display == kDisplayAwaitingRegistration);
        // The PAUSE button turns back only what it changed.
        for (const PhaseRow& from : kPhaseTable) {
            const bool resumed = from.phase == P::Paused && row.phase == P::Recording;
            EXPECT_EQ(EntryDisplay(from.phase, row.phase), resumed ? kDisplayResumed : row.display)
                << "from " << from.name;
        }
        // A voice never starts a recording over one that runs or starts.
        if (MayStartOnVoice(row.phase)) {
            EXPECT_FALSE(CaptureRecords(row.phase));
            EXPECT_FALSE(StartPending(row.phase));
        }
    }
}

TEST(RecordingPhaseTableTest, TheWordsWrittenElsewhereAreFoldedIn) {
    struct Case {
        P entered;
        int word;
        P observed;
    };
    for (const Case& c : {
             // The capture thread writes 2 once the device runs.
             Case{P::Starting, kRecStartRequested, P::Starting},
             Case{P::Starting, kRecRecording, P::Recording},
             Case{P::Recording, kRecStartRequested, P::Starting},
             Case{P::Recording, kRecIdle, P::Starting},  // a start command from idle, not yet run
             Case{P::Recording, kRecRecording, P::Recording},
             Case{P::Paused, kRecStartRequested, P::Paused},
             // The delivery writes 3 when it ends a mover by force.
             Case{P::Idle, kRecStopping, P::Stopping},
             Case{P::StartDelay, kRecStopping, P::Stopping},
             Case{P::Recording, kRecStopping, P::Stopping},
             Case{P::Paused, kRecStopping, P::Stopping},
             Case{P::AwaitingRegistration, kRecStopping, P::Stopping},
             // Nothing else is folded.
             Case{P::Idle, kRecRecording, P::Idle},
             Case{P::AwaitingRegistration, kRecRecording, P::AwaitingRegistration},
             Case{P::Ending, kRecRecording, P::Ending},
         }) {
        EXPECT_EQ(ObservedPhase(c.entered, c.word), c.observed)
            << ToString(c.entered) << " with word " << c.word;
    }
}

TEST_F(RecordingControlTest, AnAutomaticCallPassesThroughItsPhases) {
    Build(view, 0);
    EXPECT_EQ(control->phase(), P::Idle);
    Voice(true);
    EXPECT_EQ(control->phase(), P::StartDelay);
    EXPECT_FALSE(control->settingsAllowed()) << "the start delay belongs to the recording";
    Elapse(1000);
    EXPECT_EQ(control->phase(), P::Recording);
    Elapse(2000);
    Voice(false);
    Elapse(3500);
    EXPECT_EQ(control->phase(), P::Idle);
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_TRUE(control->settingsAllowed());
}

TEST_F(RecordingControlTest, AManualRecordingPassesThroughItsPhases) {
    Build(view, 2);
    library.voiceState = 0;
    control->OnBnClickedRecButton();
    EXPECT_EQ(control->phase(), P::Recording);
    control->OnPauseButton();
    EXPECT_EQ(control->phase(), P::Paused);
    EXPECT_TRUE(control->paused());
    EXPECT_EQ(State(), kRecRecording) << "pausing leaves the word alone";
    control->OnPauseButton();
    EXPECT_EQ(control->phase(), P::Recording);
    Elapse(2000);
    control->OnBnClickedRecButton();
    EXPECT_EQ(control->phase(), P::AwaitingRegistration);
    EXPECT_FALSE(control->settingsAllowed());
    control->OnRegisterButton();
    EXPECT_EQ(control->phase(), P::Idle);
    EXPECT_EQ(moves.size(), 1u);

    control->OnPauseButton();  // nothing records: nothing to pause
    EXPECT_EQ(control->phase(), P::Idle);
    EXPECT_EQ(capture.paused, 0);
}

// While the player or the settings sheet holds the device, a voice does not
// start a recording; once the window has given the device back, the voice
// the window's close posts again does.
TEST_F(RecordingControlTest, AWindowHoldingTheDeviceSuspendsAutomaticRecording) {
    Build(view, 0);
    ASSERT_TRUE(control->HoldForWindow());
    EXPECT_TRUE(control->heldByWindow());
    EXPECT_FALSE(control->settingsAllowed());
    Voice(true);
    EXPECT_TRUE(Logged("自動録音禁止中の音声検知"));
    EXPECT_EQ(State(), kRecIdle);
    EXPECT_EQ(control->phase(), P::Idle);
    EXPECT_EQ(timers.RunningCount(), 0u);
    EXPECT_EQ(control->voiceState(), kVoiceAbsent) << "the voice is taken up again later";
    Elapse(2000);
    EXPECT_EQ(capture.threadsCreated, 0);

    // Two windows at once: the device is back only when both gave it back.
    ASSERT_TRUE(control->HoldForWindow());
    control->ReleaseFromWindow();
    EXPECT_TRUE(control->heldByWindow());
    control->ReleaseFromWindow();
    EXPECT_FALSE(control->heldByWindow());
    control->ReleaseFromWindow();  // one too many: harmless
    EXPECT_FALSE(control->heldByWindow());
    EXPECT_TRUE(control->settingsAllowed());

    Voice(true);  // as the window's close posts it
    EXPECT_EQ(control->phase(), P::StartDelay);
    EXPECT_FALSE(control->HoldForWindow()) << "a start is under way";
    Elapse(1000);
    EXPECT_EQ(capture.threadsCreated, 1);
    EXPECT_EQ(State(), kRecRecording);
    EXPECT_FALSE(control->HoldForWindow()) << "a recording runs";
    EXPECT_FALSE(control->heldByWindow());
}

TEST_F(RecordingControlTest, AWindowDoesNotTakeTheDeviceWhileAFileAwaitsRegistration) {
    Build(view, 1);
    Voice(true);
    Elapse(3000);
    library.voiceState = 0;
    control->OnBnClickedRecButton();
    ASSERT_TRUE(control->awaitingRegistration());
    EXPECT_FALSE(control->HoldForWindow());
    control->OnDiscardButton();
    EXPECT_TRUE(control->HoldForWindow());
}

}  // namespace
}  // namespace km7t

namespace km7t {
namespace {

using test::RecordingControlTest;

// The tray icon each display kind shows, and the box when the tray refuses
// the change (the recorder carries on). Without a tray nothing is called.
TEST_F(RecordingControlTest, TheTrayIconFollowsTheDisplayAndAFailureIsReported) {
    Build(view, 2);
    const struct Case {
        int kind;
        std::vector<std::string> calls;
    } cases[] = {
        {kDisplayRecording, {"Modify 149"}},
        {kDisplayPaused, {}},  // the recording icon stays
        {kDisplayResumed, {}},
        {kDisplayTextOnly, {}},
        {kDisplayAwaitingRegistration, {"Modify 136"}},
        {kDisplaySaving, {"Modify 136"}},
        {kDisplayIdle, {"Modify 136"}},
    };
    tray.present = true;
    for (const bool fails : {false, true}) {
        tray.fails = fails;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.kind) + (fails ? " failing" : ""));
            tray.calls.clear();
            const std::size_t before = boxes.shown().size();
            control->SetRecStatus(c.kind, "");
            EXPECT_EQ(tray.calls, c.calls);
            if (fails && !c.calls.empty()) {
                ASSERT_EQ(boxes.shown().size(), before + 1);
                EXPECT_EQ(boxes.shown().back().text,
                          "Failed to register task tray Icon. OK to proceed, CANCEL to quit");
                EXPECT_EQ(boxes.shown().back().type, static_cast<unsigned>(MB_OKCANCEL | MB_ICONINFORMATION));
            } else {
                EXPECT_EQ(boxes.shown().size(), before);
            }
        }
    }
    tray.present = false;
    tray.calls.clear();
    control->SetRecStatus(kDisplayRecording, "");
    EXPECT_TRUE(tray.calls.empty());
    EXPECT_EQ(control->trayIconId(), IDI_TRAY_RECORDING) << "kept for a tray that comes later";
}

}  // namespace
}  // namespace km7t
