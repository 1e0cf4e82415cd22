#pragma once
// The recorder shell in a test: its collaborators (a scripted library and
// sound devices, scripted message boxes, a headless window, the virtual
// clock's timers, no tray), fresh folders and a shared block of its own.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "PumpMessages.h"
#include "TestSupport.h"
#include "fakes/FakeDevices.h"
#include "fakes/RecordingTray.h"
#include "platform/VirtualTime.h"
#include "shell/RecorderShell.h"

namespace km7t::test {

class ShellFixture : public ::testing::Test {
protected:
    TempDir dir;
    FolderPaths paths{dir.path(), dir / "QVMKM7TRecorderEx.ini", dir / "log",
                      dir / "KM7T", dir / "KM7T" / "rectmp", dir / "KM7T" / "monitor"};
    // All time on one clock: the stamps, the window timers, the waits and
    // the light's blink.
    VirtualTime time{FromLocal(2026, 12, 14, 9, 0, 0)};
    ManualClock& clock = time.clock;
    VirtualTimerService& timers = time.timers;
    ScriptedMessageBox boxes;
    HeadlessMainView view;
    RecordingTray tray;  // absent unless a test says otherwise
    ScriptedLibrary library;
    TableSoundDevices devices;
    DataProtector protector{dir / "key" / "protect.key"};
    std::string blockName = "/km7t-shell-test-" + std::to_string(::getpid());
    std::unique_ptr<RecorderShell> shell;

    ShellFixture() {
        devices.capture = {SoundDevice{3, "km7t_mic", "Mic (KM-7T_00123)", 2, kServerWaveFormats, {}, {}}};
        devices.playback = {
            SoundDevice{5, "km7t_speaker", "Speaker (KM-7T_00123)", 2, kServerWaveFormats, {}, {}}};
    }
    void TearDown() override {
        shell.reset();
        ::shm_unlink(blockName.c_str());
    }

    // The shell's parts over this fixture's collaborators; no command socket
    // and no event loop to end.
    RecorderShell::Parts Parts() {
        return RecorderShell::Parts{
            view, boxes, timers, time.periodic, tray,
            CKM7Tcontrol::Parts{paths, clock, time.sleeper, boxes, library, devices, protector, nullptr,
                                blockName.c_str()},
            {}, {}};
    }

    // Hands every posted message of this thread to its window.
    void Pump() { PumpMessages(); }
};

}  // namespace km7t::test
