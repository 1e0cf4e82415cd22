/*
 * Checks which light calls the operator makes, and in what order, as it is set up, blinked, held
 * steady, stopped and closed. A test drives the operator through a rig, moves time by hand with
 * the manual timer, and compares the recorded call names with an expected list. InitBusylight
 * comes first and decides whether later calls reach the light at all. Much of the checking
 * concerns the blink timer, which must be gone after a stop, a close or the operator's
 * destruction.
 */
#include "peripherals/CBusylightOpe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingCore.h"
#include "platform/ManualPeriodicTimer.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The operator with its collaborators; the light calls end up in the
// recording component behind the real Glowlink.
struct Rig {
    // The light is declared last and so destroyed first, while the message box and the timer it
    // was given still exist. Its destructor needs that order, because it kills a running blink
    // timer.
    Rig() { core.Reset(); }
    test::RecordingCore core;
    ScriptedMessageBox boxes;
    ManualPeriodicTimer timer;
    std::unique_ptr<CBusylightOpe> light =
        std::make_unique<CBusylightOpe>(BusylightParts{boxes, timer});

    // A set-up with the light in use, then a clean list.
    void SetUpInUse() {
        // Set-up itself records three calls; clearing them leaves the expected lists with just
        // what the test does afterwards.
        light->InitBusylight(1);
        core.Reset();
    }
};

TEST(CBusylightOpe, SetUpStartsChecksAndLightsCodeOneSteady) {
    Rig rig;
    EXPECT_EQ(rig.light->InitBusylight(1), 0);
    EXPECT_EQ(rig.core.Calls(), (Strings{"WlBlInit", "WlIsBlConnect", "WlLightOn 1"}));
    EXPECT_TRUE(rig.boxes.shown().empty());
    EXPECT_TRUE(rig.light->InUse());
    EXPECT_EQ(rig.light->ColourCode(), 1);
    // Steady light needs no timer; one is started for blinking alone.
    EXPECT_TRUE(rig.timer.Running().empty());
}

// The recorder's transitions, each from the idle state after a set-up.
TEST(CBusylightOpe, EachTransitionMakesItsLightCallsInOrder) {
    struct Flow {
        const char* name;
        std::function<void(CBusylightOpe&)> act;
        Strings calls;
    };
    // The timer is not ticked in these flows, so a blink shows up as its immediate first
    // WlLightOn, and a stop as one WlLightOff.
    const Flow flows[] = {
        {"recording starts", [](auto& l) { l.BlinkBusylight(1); }, {"WlLightOn 1"}},
        {"recording stops",
         [](auto& l) {
             l.BlinkBusylight(1);
             l.StopBusylight();
             l.SteadyBusylight();
         },
         {"WlLightOn 1", "WlLightOff", "WlLightOn 1"}},
        {"adapter removed while recording",
         [](auto& l) {
             l.BlinkBusylight(1);
             l.StopBusylight();
             l.BlinkBusylight(2);
         },
         {"WlLightOn 1", "WlLightOff", "WlLightOn 2"}},
        {"playback window opens, then its back button",
         [](auto& l) {
             l.BlinkBusylight(3);
             l.StopBusylight();
             l.SteadyBusylight();
         },
         {"WlLightOn 3", "WlLightOff", "WlLightOn 1"}},
        {"settings sheet closes",
         [](auto& l) {
             l.CloseBusylight();
             l.InitBusylight(1);
         },
         {"WlLightOff", "WlBlUnInit", "WlBlInit", "WlIsBlConnect", "WlLightOn 1"}},
        {"use switched off on the settings sheet",
         [](auto& l) {
             // The first close releases the light. With 0 passed to the set-up, the calls after it
             // add nothing, and the second close does not release again.
             l.CloseBusylight();
             l.InitBusylight(0);
             l.BlinkBusylight(1);
             l.StopBusylight();
             l.SteadyBusylight();
             l.CloseBusylight();
         },
         {"WlLightOff", "WlBlUnInit"}},
        {"application exit",
         [](auto& l) {
             // The close sends its own WlLightOff even though the stop has just sent one, hence
             // two in the list.
             l.StopBusylight();
             l.CloseBusylight();
         },
         {"WlLightOff", "WlLightOff", "WlBlUnInit"}},
    };
    for (const auto& f : flows) {
        SCOPED_TRACE(f.name);
        Rig rig;
        rig.SetUpInUse();
        f.act(*rig.light);
        EXPECT_EQ(rig.core.Calls(), f.calls);
    }
}

TEST(CBusylightOpe, NotInUseCallsNothingAtAll) {
    Rig rig;
    EXPECT_EQ(rig.light->InitBusylight(0), 0);
    rig.light->BlinkBusylight(2);
    rig.light->SteadyBusylight();
    rig.light->StopBusylight();
    rig.light->CloseBusylight();
    EXPECT_TRUE(rig.core.Calls().empty());
    EXPECT_TRUE(rig.boxes.shown().empty());
    EXPECT_TRUE(rig.timer.Running().empty());
    EXPECT_FALSE(rig.light->InUse());
}

TEST(CBusylightOpe, MissingLightIsReportedOnceAndStillAddressed) {
    Rig rig;
    // Must precede InitBusylight, which asks for the connection. A result of 0 brings up the
    // message box but does not put the light out of use, so the later calls still go out.
    rig.core.SetConnectResult(0);
    rig.light->InitBusylight(1);
    rig.light->BlinkBusylight(2);
    rig.light->StopBusylight();

    const auto shown = rig.boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Busylightが未接続です。\r\n接続を確認して下さい。");
    EXPECT_EQ(shown[0].caption, "QVMKM7TRecorderEx");
    EXPECT_EQ(shown[0].type, unsigned{MB_OK});
    EXPECT_EQ(rig.core.Calls(), (Strings{"WlBlInit", "WlIsBlConnect", "WlLightOn 1",
                                         "WlLightOn 2", "WlLightOff"}));
}

TEST(CBusylightOpe, BlinkAlternatesOnTicksAndStopsForGood) {
    Rig rig;
    rig.SetUpInUse();
    rig.light->BlinkBusylight(3);
    // Kept for the late tick below, since BlinkTimer() reads 0 once the blink is stopped.
    const auto id = rig.light->BlinkTimer();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(rig.timer.Period(id), 500ms);
    // The blink lights up at once, then toggles: ticks 1 and 3 switch off, 2 and 4 switch on
    // again, so after four ticks the light is lit.
    for (int i = 0; i < 4; ++i) rig.timer.Tick();
    EXPECT_EQ(rig.core.Calls(), (Strings{"WlLightOn 3", "WlLightOff", "WlLightOn 3",
                                         "WlLightOff", "WlLightOn 3"}));
    EXPECT_TRUE(rig.light->Lit());

    rig.core.Reset();
    rig.light->StopBusylight();
    EXPECT_EQ(rig.light->BlinkTimer(), 0u);
    EXPECT_TRUE(rig.timer.Running().empty());
    EXPECT_EQ(rig.timer.Tick(), 0);
    // Delivers a tick for a timer that is already killed; the operator must ignore it, or the
    // light would come back on after the stop.
    EXPECT_TRUE(rig.timer.TickKilled(id)) << "a tick already on its way";
    EXPECT_EQ(rig.core.Calls(), Strings{"WlLightOff"}) << "nothing after the stop";
    EXPECT_FALSE(rig.light->Lit());
}

TEST(CBusylightOpe, WithoutATimerTheLightStaysOnInTheBlinkColour) {
    Rig rig;
    rig.SetUpInUse();
    // With no timer id to toggle on, the tick below changes nothing, yet the stop must still
    // switch the light off.
    rig.timer.FailStarts(true);
    rig.light->BlinkBusylight(2);
    EXPECT_EQ(rig.light->BlinkTimer(), 0u);
    rig.timer.Tick();
    rig.light->StopBusylight();
    EXPECT_EQ(rig.core.Calls(), (Strings{"WlLightOn 2", "WlLightOff"}));
}

// Calls no caller makes in this order must still leave no timer behind that
// toggles the light on its own.
TEST(CBusylightOpe, NoBlinkTimerOutlivesItsBlink) {
    {
        Rig rig;  // a second blink without a stop
        rig.SetUpInUse();
        rig.light->BlinkBusylight(1);
        rig.light->BlinkBusylight(2);
        // The second blink has to replace the first timer. With both running, the two ticks would
        // give four toggles instead of one off and one on in colour 2.
        EXPECT_EQ(rig.timer.Running().size(), 1u);
        rig.timer.Tick();
        rig.timer.Tick();
        EXPECT_EQ(rig.core.Calls(),
                  (Strings{"WlLightOn 1", "WlLightOn 2", "WlLightOff", "WlLightOn 2"}));
    }
    {
        Rig rig;  // closed while blinking
        rig.SetUpInUse();
        rig.light->BlinkBusylight(1);
        // Close has to end the blink by itself, without a stop before it; a surviving timer would
        // address the light after WlBlUnInit.
        rig.light->CloseBusylight();
        rig.timer.Tick();
        EXPECT_EQ(rig.core.Calls(), (Strings{"WlLightOn 1", "WlLightOff", "WlBlUnInit"}));
        EXPECT_TRUE(rig.timer.Running().empty());
    }
    {
        Rig rig;  // destroyed while blinking
        rig.SetUpInUse();
        rig.light->BlinkBusylight(3);
        rig.light.reset();
        EXPECT_TRUE(rig.timer.Running().empty());
        // One kill for the one timer started: the destructor ends the blink and does not kill it
        // twice.
        EXPECT_EQ(rig.timer.Kills(), 1);
    }
}

}  // namespace
}  // namespace km7t
