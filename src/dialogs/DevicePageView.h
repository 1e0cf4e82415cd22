#pragma once
// What the device page's logic needs of the page itself (the tab
// "録音デバイス設定" of the settings sheet): its controls by their ids. The
// Qt page CKM7TPropSetDevInfo implements it; tests use a fake.
#include <string>
#include <string_view>

namespace km7t {

enum DevicePageControl : int {
    IDC_DEV_BASE_NUMBER = 1019,       // edit, 5 characters
    IDC_DEV_EXTENSION_NUMBER = 1013,  // edit, 5 characters
    IDC_DEV_DEVICE_NAME = 1016,       // read-only
    IDC_DEV_SERIAL_NUMBER = 1021,     // read-only
    IDC_DEV_VOL_MASTER = 1041,        // sliders 0..100
    IDC_DEV_VOL_RECV = 1044,
    IDC_DEV_VOL_SEND = 1047,
    IDC_DEV_VOL_MASTER_TEXT = 1043,
    IDC_DEV_VOL_RECV_TEXT = 1049,
    IDC_DEV_VOL_SEND_TEXT = 1052,
    IDC_DEV_TEST_RECORD = 1056,  // 試聴録音 / 停止
    IDC_DEV_TEST_PLAY = 1061,    // 試聴再生 / 停止
    IDC_DEV_REC_FORMAT = 1037,   // combos: the selected index
    IDC_DEV_REC_TIMES_MIN = 1040,
    IDC_DEV_REC_TIMES_MAX = 1039,
    IDC_DEV_REC_MODE = 1030,
    IDC_DEV_REC_STOP_INTERVAL = 1042,
    IDC_DEV_BUSYLIGHT_OFF = 1119,  // radios
    IDC_DEV_BUSYLIGHT_ON = 1120,
    IDC_DEV_MONITOR_OFF = 1121,
    IDC_DEV_MONITOR_ON = 1122,
    IDC_DEV_NOT_RECORD = 1125,      // check box
    IDC_DEV_MONITOR_FOLDER = 1123,  // disabled edit
    IDC_DEV_MONITOR_CHOOSE = 1124,  // "..."
    // The voice detector's settings (spin boxes) and the line's level meter.
    IDC_DEV_VOICE_ON_LEVEL = 1130,
    IDC_DEV_VOICE_OFF_LEVEL = 1131,
    IDC_DEV_VOICE_ON_TIME = 1132,
    IDC_DEV_VOICE_OFF_TIME = 1133,
    IDC_DEV_PRE_ROLL = 1134,
    IDC_DEV_LEVEL_METER = 1135,
};

// The ranges the settings table allows the voice detector's values.
inline constexpr int kVoiceLevelMin = -120;
inline constexpr int kVoiceLevelMax = 0;
inline constexpr int kVoiceTimeMax = 60000;
inline constexpr int kPreRollMax = 10;

class DevicePageView {
public:
    virtual ~DevicePageView() = default;
    virtual void SetText(int control, std::string_view text) = 0;
    virtual std::string Text(int control) const = 0;
    virtual void Enable(int control, bool enabled) = 0;
    virtual bool IsEnabled(int control) const = 0;
    // Sliders and spin boxes: the value (no notification follows).
    virtual void SetValue(int control, int value) = 0;
    virtual int Value(int control) const = 0;
    // Combos: the selected index (no notification follows).
    virtual void Select(int control, int index) = 0;
    virtual int Selected(int control) const = 0;
    // Radios and the check box (no notification follows).
    virtual void SetChecked(int control, bool checked) = 0;
    virtual bool IsChecked(int control) const = 0;
    // The level meter: the line's level in hundredths of dBFS against the
    // voice detector's on and off thresholds (dBFS).
    virtual void ShowLevel(int centiDbfs, int onDbfs, int offDbfs) = 0;
};

}  // namespace km7t
