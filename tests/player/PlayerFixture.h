/*
 * Builds a playback dialog on fakes that the test can set beforehand and read afterwards. A test
 * changes the settings or the outputs first and then calls Open(), because the opening already
 * acts on these values. After that it drives the controls by id and moves the virtual clock. What
 * the dialog did is left in the recorders' vectors, in call order, and in the fakes themselves.
 */
#pragma once
// The playback window in a test: the real dialog offscreen over a fake media
// player, a table of the server's outputs (the desktop's speakers, the
// default, and the adapter's), a control object and indicators that record
// what they are asked, scripted message boxes and the virtual clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSlider>
#include <memory>
#include <string>
#include <vector>

#include "PumpMessages.h"
#include "fakes/FakeAudioEndpoints.h"
#include "fakes/FakeMediaPlayer.h"
#include "platform/MessageBoxService.h"
#include "platform/VirtualTime.h"
#include "player/CKM7TPlayerDlg.h"

namespace km7t::test {

class RecordingPlayerControl final : public IPlayerControl {
public:
    std::vector<std::string> log;
    std::vector<int> lines;  // receive-line switches, in order
    std::vector<SettingValues> saved;
    // Handed back by each line switch; the switch is recorded whatever the value.
    int switchResult = 0;

    void WriteLog(std::string_view text, std::int32_t number) override {
        // The number is part of the stored line, so a test compares with text such as "再生停止 | 0".
        log.push_back(std::string(text) + " | " + std::to_string(number));
    }
    int SwitchRecvLine(int line) override {
        lines.push_back(line);
        return switchResult;
    }
    // A copy is kept, so changes to the values after the call do not reach the record.
    void SaveSettings(SettingValues& values) override { saved.push_back(values); }
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

class RecordingIndicators final : public IPlayerIndicators {
public:
    std::vector<std::string> calls;
    void BlinkBusylight(int code) override { calls.push_back("Blink " + std::to_string(code)); }
    void StopBusylight() override { calls.push_back("Stop"); }
    void WriteMonitorStatus(std::string_view text) override {
        calls.push_back("Monitor " + std::string(text));
    }
};

class PlayerFixture : public ::testing::Test {
protected:
    VirtualTime time;
    ScriptedMessageBox boxes;
    FakeMediaPlayer player;
    TableAudioEndpoints endpoints;
    RecordingPlayerControl control;
    RecordingIndicators indicators;
    SettingValues settings;
    std::unique_ptr<CKM7TPlayerDlg> dialog;
    int searchInits = 0;

    PlayerFixture() {
        // Channel 0 is the receive side and channel 1 the send side; the two outputs read 50 and
        // 25 percent.
        endpoints.sinks = {
            {"alsa_output.pci", "Built-in Audio", {kNormalVolume / 2, kNormalVolume / 2}},
            {"km7t_speaker", "Speaker (KM-7T_00123)", {kNormalVolume / 4, kNormalVolume / 4}},
        };
        endpoints.defaultSink = "alsa_output.pci";
        settings.RecFileLocalPcFolder = "/srv/recordings";
        settings.PlayVolDevRecv = 40;
        settings.PlayVolDevSend = 70;
        // Unlike the receive value, so a test can tell which of the two the master slider opened
        // with.
        settings.PlayVolDevMaster = 90;
    }
    // The dialog goes while the fakes and a derived fixture's members still exist.
    void TearDown() override { dialog.reset(); }

    void Open() {
        // The new dialog is built before the old one is destroyed, so a test that opens twice
        // resets the pointer first.
        dialog = std::make_unique<CKM7TPlayerDlg>(CKM7TPlayerDlg::Services{
            player, time.timers, boxes, endpoints, control, indicators, settings, time.clock});
        // Connected before the dialog opens, since the signal comes during the opening.
        QObject::connect(dialog.get(), &CKM7TPlayerDlg::searchListed, [this] { ++searchInits; });
        dialog->Open();
    }
    PlayerWindowLogic& logic() { return dialog->logic(); }
    QWidget* W(int id) const { return dialog->Control(id); }
    QSlider* Slider(int id) const { return qobject_cast<QSlider*>(W(id)); }
    std::string Caption(int id) const {
        return qobject_cast<QAbstractButton*>(W(id))->text().toStdString();
    }
    void Click(int id) { qobject_cast<QAbstractButton*>(W(id))->click(); }
    void Elapse(int ms) {
        time.Advance(std::chrono::milliseconds(ms));
        PumpMessages();
    }
    bool Running(std::uintptr_t id) { return time.timers.IsRunning(logic().hwnd(), id); }
};

}  // namespace km7t::test
