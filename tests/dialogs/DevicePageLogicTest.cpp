// The device page's logic over a fake page, on the virtual clock: opening,
// volumes, the settings it stores, the voice thresholds and the level meter.
#include <gtest/gtest.h>

#include <cstdio>

#include "DevicePageFixture.h"

namespace km7t::test {
namespace {

using namespace std::chrono_literals;
using Scroll = DevicePageLogic::Scroll;

TEST_F(DevicePage, OpeningFillsTheControlsAndTakesTheNotices) {
    settings.RecTimesMin = 12;
    settings.RecTimesMax = 3600;
    settings.RecStopInterval = 10;
    settings.RecMode = 2;
    settings.UseMonitor = 0;
    DevicePageLogic& page = Open();
    char line[64];
    std::snprintf(line, sizeof line, "設定画面 m_hWndDevInfo = %08x",
                  static_cast<unsigned>(page.hwnd()));
    EXPECT_TRUE(control.Logged(line));
    EXPECT_EQ(view.Selected(IDC_DEV_REC_TIMES_MIN), 7);
    EXPECT_EQ(view.Selected(IDC_DEV_REC_TIMES_MAX), 3600);
    EXPECT_EQ(view.Selected(IDC_DEV_REC_STOP_INTERVAL), 7);
    EXPECT_EQ(view.Selected(IDC_DEV_REC_MODE), 2);
    EXPECT_EQ(view.Text(IDC_DEV_VOL_RECV_TEXT), "50");
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_NOT_RECORD));
    EXPECT_FALSE(view.IsEnabled(IDC_DEV_TEST_PLAY));
    EXPECT_EQ(LoadWord(control.block->hWinReturn), static_cast<std::int32_t>(page.hwnd()));
    page.OnMonitorRadio(true);
    EXPECT_TRUE(view.IsEnabled(IDC_DEV_NOT_RECORD));

    page.OnCancel();
    EXPECT_EQ(LoadWord(control.block->hWinReturn), 0x1234);
    EXPECT_TRUE(control.saved.empty());
}

// Each slider applies all three values, the master in mode 0, the others in
// mode 1, and shows what the adapter reads back. A page step moves once
// more by the page (20) beyond the slider's own step, within 0..100.
TEST_F(DevicePage, VolumeSlidersApplyAndReadBack) {
    struct Case {
        int control;
        Scroll code;
        int position;  // the slider's own position after its step
        int value;
        int mode;
    };
    const Case cases[] = {
        {IDC_DEV_VOL_MASTER, Scroll::PageRight, 60, 80, 0},
        {IDC_DEV_VOL_MASTER, Scroll::PageRight, 90, 100, 0},
        {IDC_DEV_VOL_RECV, Scroll::PageLeft, 10, 0, 1},
        {IDC_DEV_VOL_RECV, Scroll::PageLeft, 45, 25, 1},
        {IDC_DEV_VOL_SEND, Scroll::ThumbTrack, 37, 37, 1},
        {IDC_DEV_VOL_SEND, Scroll::LineRight, 61, 61, 1},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        view.values[IDC_DEV_VOL_MASTER] = 40;
        view.values[IDC_DEV_VOL_RECV] = 50;
        view.values[IDC_DEV_VOL_SEND] = 60;
        view.values[c.control] = c.position;
        logic->OnVolumeScroll(c.control, c.code, c.position);
        Volume expected = {40, 50, 60, 0};
        expected[c.control == IDC_DEV_VOL_MASTER ? 0
                 : c.control == IDC_DEV_VOL_RECV ? 1
                                                 : 2] = c.value;
        EXPECT_EQ(control.library.volumesSet["SetDevRecVolume"], std::make_pair(c.mode, expected));
        // The adapter's answer (11, 12, 13) is what the page shows.
        EXPECT_EQ(view.Value(IDC_DEV_VOL_MASTER), 11);
        EXPECT_EQ(view.Text(IDC_DEV_VOL_RECV_TEXT), "12");
        EXPECT_EQ(view.Value(IDC_DEV_VOL_SEND), 13);
    }
    // Cancel: the settings keep their volumes, and the adapter is given them
    // back, so recordings go on at the volumes the settings hold.
    logic->OnCancel();
    const SettingValues& kept = logic->settings();
    EXPECT_EQ(control.library.volumesSet["SetDevRecVolume"],
              std::make_pair(0, Volume{kept.RecVolMaster, kept.RecVolRecv, kept.RecVolSend, 0}));
    EXPECT_TRUE(control.saved.empty());
}

TEST_F(DevicePage, OkStoresTheControlsAndSavesTheDevicePart) {
    Open();
    view.texts[IDC_DEV_BASE_NUMBER] = "1234567";
    view.texts[IDC_DEV_EXTENSION_NUMBER] = "０１２３４５";  // five characters, not bytes
    view.selected[IDC_DEV_REC_TIMES_MIN] = 0;
    view.selected[IDC_DEV_REC_TIMES_MAX] = 7200;
    view.selected[IDC_DEV_REC_STOP_INTERVAL] = 57;
    view.selected[IDC_DEV_REC_FORMAT] = 0;
    view.checked[IDC_DEV_BUSYLIGHT_ON] = true;
    view.checked[IDC_DEV_MONITOR_ON] = true;
    view.values[IDC_DEV_VOICE_ON_LEVEL] = -40;
    view.values[IDC_DEV_VOICE_OFF_LEVEL] = -45;
    view.values[IDC_DEV_VOICE_OFF_TIME] = 1500;
    view.values[IDC_DEV_PRE_ROLL] = 4;
    folders.answer = "/srv/monitor";
    logic->OnChooseMonitorFolder();
    logic->OnOK();

    ASSERT_EQ(control.saved.size(), 1u);
    const SettingValues& s = control.saved[0];
    EXPECT_EQ(s.BaseNumber, "12345");
    EXPECT_EQ(s.ExtensionNumber, "０１２３４");
    EXPECT_EQ(s.RecTimesMin, 5);
    EXPECT_EQ(s.RecTimesMax, 7200);
    EXPECT_EQ(s.RecStopInterval, 60);
    EXPECT_EQ(s.RecFormat, 0);
    EXPECT_EQ(s.UseBusylight, 1);
    EXPECT_EQ(s.UseMonitor, 1);
    EXPECT_EQ(s.MonitorSysFolder, "/srv/monitor");
    EXPECT_EQ(s.VoiceOnLevel, -40);
    EXPECT_EQ(s.VoiceOffLevel, -45);
    EXPECT_EQ(s.VoiceOffTime, 1500);
    EXPECT_EQ(s.PreRollSeconds, 4);
    EXPECT_EQ(folders.asked.at(0).first, kMonitorFolderTitle);
    EXPECT_EQ(LoadWord(control.block->hWinReturn), 0x1234);
}

TEST_F(DevicePage, MonitorFolderChooserOpensAtTheFieldAndCancelLeavesIt) {
    settings.MonitorSysFolder = "/var/km7t";
    Open();
    logic->OnChooseMonitorFolder();
    EXPECT_EQ(folders.asked.at(0).second, "/var/km7t");
    EXPECT_EQ(view.Text(IDC_DEV_MONITOR_FOLDER), "/var/km7t");
}

// The on level stays above the off level: the value just changed gives way,
// with a message; a valid pair passes silently.
TEST_F(DevicePage, VoiceOnLevelStaysAboveOffLevel) {
    struct Case {
        int changed, on, off;
        int wantOn, wantOff;
    };
    const Case cases[] = {
        {IDC_DEV_VOICE_ON_LEVEL, -62, -62, -61, -62},
        {IDC_DEV_VOICE_ON_LEVEL, -70, -62, -61, -62},
        {IDC_DEV_VOICE_OFF_LEVEL, -58, -50, -58, -59},
        {IDC_DEV_VOICE_ON_LEVEL, 0, 0, 0, -1},
        {IDC_DEV_VOICE_OFF_LEVEL, -120, -120, -119, -120},
        {IDC_DEV_VOICE_OFF_LEVEL, -58, -70, -58, -70},  // valid
    };
    Open();
    std::size_t boxesBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        view.values[IDC_DEV_VOICE_ON_LEVEL] = c.on;
        view.values[IDC_DEV_VOICE_OFF_LEVEL] = c.off;
        logic->OnVoiceValueChanged(c.changed, c.changed == IDC_DEV_VOICE_ON_LEVEL ? c.on : c.off);
        EXPECT_EQ(view.Value(IDC_DEV_VOICE_ON_LEVEL), c.wantOn);
        EXPECT_EQ(view.Value(IDC_DEV_VOICE_OFF_LEVEL), c.wantOff);
        const bool corrected = c.wantOn != c.on || c.wantOff != c.off;
        EXPECT_EQ(boxes.texts().size(), boxesBefore + (corrected ? 1 : 0));
        boxesBefore = boxes.texts().size();
    }
    EXPECT_EQ(boxes.texts().back(), kVoiceLevelOrderText);
}

TEST_F(DevicePage, LevelMeterFollowsTheLineTenTimesASecond) {
    Open();
    view.values[IDC_DEV_VOICE_ON_LEVEL] = -50;
    view.values[IDC_DEV_VOICE_OFF_LEVEL] = -55;
    control.library.lineLevel = -3550;
    EXPECT_EQ(time.Advance(1s), 10);
    EXPECT_EQ(view.level, -3550);
    EXPECT_EQ(view.on, -50);
    EXPECT_EQ(view.off, -55);
    control.library.lineLevelResult = KM7T_ERR_NOT_OPEN;
    time.Advance(100ms);
    EXPECT_EQ(view.level, -9600);
    logic->OnCancel();
    EXPECT_EQ(time.Advance(1s), 0) << "the meter stops with the page";
}

}  // namespace
}  // namespace km7t::test
