#pragma once
// The phases of recording control (RecordingControl): the recorder is always
// in exactly one of them, RecordingControl::EnterPhase is the one function
// that changes it, and every question about "where the recorder is" is a
// query on the phase below. Pure: no I/O, so the table and the queries are
// tested on their own (tests/shell/RecordingPhaseTest.cpp).
//
// | phase                | shared-block word (nRecordingState) | display kind (SetRecStatus)  |
// |----------------------|-------------------------------------|------------------------------|
// | Idle                 | 0 kRecIdle                          | kDisplayIdle                 |
// | StartDelay           | 1 kRecStartRequested                | unchanged (still idle)       |
// | Starting             | 1 kRecStartRequested                | unchanged                    |
// | Recording            | 2 kRecRecording, the capture's *    | kDisplayRecording **         |
// | Paused               | unchanged (2)                       | kDisplayPaused               |
// | Stopping             | 3 kRecStopping                      | unchanged                    |
// | AwaitingRegistration | 0 kRecIdle                          | kDisplayAwaitingRegistration |
// | Registering          | unchanged (3, 0 or 1)               | unchanged                    |
// | Saving               | unchanged (3, 0 or 1)               | kDisplaySaving               |
// | Ending               | 1 kRecStartRequested                | unchanged                    |
//
//  * written by the capture thread once the device runs, never by EnterPhase
// ** kDisplayResumed when it comes back from Paused
//
// - StartDelay: a voice was heard (modes 0 and 1); the 1 s start-delay timer
//   runs, then the start command is posted.
// - Starting: the start command or the record button creates and resumes
//   the capture thread (a manual start also waits until the capture runs).
// - Recording: entered when the start has been made. The word 2 is the
//   capture thread's, written once the device runs: until then the phase
//   reads as Starting (ObservedPhase).
// - Paused: PAUSE in modes 1 and 2; the capture runs on without writing to
//   the file, and the maximum time goes on counting.
// - Stopping: the capture thread is asked to end and waited for, a stop
//   command is on its way (silence, maximum time, disk guard in mode 0), or
//   an abort is on its way.
// - AwaitingRegistration: a manual stop kept the file; 登録 or 破棄 settles
//   it, or in mode 1 the next call registers it by itself.
// - Registering: the file is checked and renamed. The word stays as the
//   registration found it: 3 after a stop command, 0 at 登録, 1 when a new
//   call forces the registration.
// - Saving: the renamed file is handed to delivery.
// - Ending: removal or abort; nothing new can start and the program ends.
//
// The word is written by EnterPhase on the UI thread, with two exceptions
// that ObservedPhase folds in: the capture thread's 2 (the device runs) and
// the 3 the delivery writes when it had to force a mover thread to end
// (an abort follows).
#include <array>
#include <cstddef>

namespace km7t {

// Recording states of the shared block.
enum RecordingState : int {
    kRecIdle = 0,
    kRecStartRequested = 1,
    kRecRecording = 2,
    kRecStopping = 3,
};

// Display kinds of the main window (SetRecStatus).
enum DisplayKind : int {
    kDisplayIdle = 0,
    kDisplayRecording = 1,
    kDisplayTextOnly = 2,
    kDisplayAwaitingRegistration = 3,
    kDisplaySaving = 4,
    // PAUSE pressed: the PAUSE image shows paused and the record button is
    // disabled; nothing else changes.
    kDisplayPaused = 5,
    // PAUSE pressed again: the PAUSE image and the record button are turned
    // back; the rest of the recording display is still there.
    kDisplayResumed = 6,
};

enum class RecordingPhase {
    Idle,
    StartDelay,
    Starting,
    Recording,
    Paused,
    Stopping,
    AwaitingRegistration,
    Registering,
    Saving,
    Ending,
};

// A phase that leaves the word or the display as it was.
inline constexpr int kWordKept = -1;
inline constexpr int kDisplayKept = -1;

struct PhaseRow {
    RecordingPhase phase;
    const char* name;
    int word;     // written on entry, or kWordKept
    int display;  // shown on entry, or kDisplayKept
};

inline constexpr std::array<PhaseRow, 10> kPhaseTable = {{
    {RecordingPhase::Idle, "Idle", kRecIdle, kDisplayIdle},
    {RecordingPhase::StartDelay, "StartDelay", kRecStartRequested, kDisplayKept},
    {RecordingPhase::Starting, "Starting", kRecStartRequested, kDisplayKept},
    {RecordingPhase::Recording, "Recording", kWordKept, kDisplayRecording},
    {RecordingPhase::Paused, "Paused", kWordKept, kDisplayPaused},
    {RecordingPhase::Stopping, "Stopping", kRecStopping, kDisplayKept},
    {RecordingPhase::AwaitingRegistration, "AwaitingRegistration", kRecIdle,
     kDisplayAwaitingRegistration},
    {RecordingPhase::Registering, "Registering", kWordKept, kDisplayKept},
    {RecordingPhase::Saving, "Saving", kWordKept, kDisplaySaving},
    {RecordingPhase::Ending, "Ending", kRecStartRequested, kDisplayKept},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kPhaseTable.size(); ++i)
            if (static_cast<std::size_t>(kPhaseTable[i].phase) != i) return false;
        return true;
    }(),
    "kPhaseTable lists the phases in the order of the enum");

constexpr const PhaseRow& RowOf(RecordingPhase phase) {
    return kPhaseTable[static_cast<std::size_t>(phase)];
}

constexpr const char* ToString(RecordingPhase phase) { return RowOf(phase).name; }

// The display shown on entering `to` from `from`: the phase's own, except
// that Recording entered from Paused shows kDisplayResumed.
constexpr int EntryDisplay(RecordingPhase from, RecordingPhase to) {
    if (from == RecordingPhase::Paused && to == RecordingPhase::Recording) return kDisplayResumed;
    return RowOf(to).display;
}

// The phase recording control entered, read together with the word: the
// capture thread's 2 turns Starting into Recording (and a Recording whose
// device does not run yet reads as Starting); a 3 reads as Stopping
// whoever wrote it.
constexpr RecordingPhase ObservedPhase(RecordingPhase entered, int word) {
    if (word == kRecStopping) return RecordingPhase::Stopping;
    if (entered == RecordingPhase::Starting || entered == RecordingPhase::Recording)
        return word == kRecRecording ? RecordingPhase::Recording : RecordingPhase::Starting;
    return entered;
}

// --- the questions, answered from the phase --------------------------------

// No capture, no start and no stop under way (the word 0): the record button
// starts a manual recording here, a voice an automatic one.
constexpr bool IsAtRest(RecordingPhase p) {
    return p == RecordingPhase::Idle || p == RecordingPhase::AwaitingRegistration;
}

// May a voice start an automatic recording now? (Besides the phase: RecMode
// 0 or 1, the auto-recording allowed flag and no window holding the device.)
// In mode 1 a file that awaits registration is registered first.
constexpr bool MayStartOnVoice(RecordingPhase p) { return IsAtRest(p); }

// A start was asked for and the capture does not run yet: the start-delay
// tick posts the start command.
constexpr bool StartPending(RecordingPhase p) {
    return p == RecordingPhase::StartDelay || p == RecordingPhase::Starting;
}

// The device records (the word 2): silence, the maximum time, the disk
// guard, the record button and removal stop it.
constexpr bool CaptureRecords(RecordingPhase p) {
    return p == RecordingPhase::Recording || p == RecordingPhase::Paused;
}

constexpr bool IsPaused(RecordingPhase p) { return p == RecordingPhase::Paused; }

// PAUSE is offered by the recording display (modes 1 and 2).
constexpr bool MayPause(RecordingPhase p) {
    return p == RecordingPhase::Starting || p == RecordingPhase::Recording;
}

constexpr bool IsAwaitingRegistration(RecordingPhase p) {
    return p == RecordingPhase::AwaitingRegistration;
}

// The capture file belongs to the recording (delivery leaves it alone) from
// the start of a recording until it is registered, discarded or deleted.
constexpr bool CaptureFileHeld(RecordingPhase p) { return p != RecordingPhase::Idle; }

// The player and the settings sheet take the device from Idle only.
constexpr bool WindowMayTakeDevice(RecordingPhase p) { return p == RecordingPhase::Idle; }

// The tray menu's settings entry: Idle, and no window holds the device.
constexpr bool SettingsAllowed(RecordingPhase p, bool heldByWindow) {
    return WindowMayTakeDevice(p) && !heldByWindow;
}

}  // namespace km7t
