#pragma once
// Opening the adapter through its device library at start-up: the library
// opens it by the adapter name the capture enumeration found, reports the
// serial number, takes the volumes of the settings, switches the handset to
// the telephone line and starts the removal and voice watches, after which
// it posts its device events to the UI thread.
#include <cstdint>

#include "audio/IDeviceLibrary.h"
#include "platform/LogSink.h"
#include "platform/RecorderMessages.h"
#include "settings/SettingValues.h"
#include "settings/SettingsRecord.h"

namespace km7t {

// The thread message the device library posts its events with (WM_APP+10).
constexpr std::uint32_t kDeviceEventMessage = WM_KM7T_DEVICE_EVENT;

enum ChDeviceOpenResult : int {
    kDeviceOpenOk = 0,
    kDeviceVolumeUnreadable = -3,    // a Get...Volume call failed
    kDeviceLineSwitchFailed = -4,    // SetRecvLine 0 failed
    kDeviceRemovalWatchFailed = -5,  // DevRemDetect failed
    kDeviceVoiceWatchFailed = -6,    // VoiceDetect failed
};

// Runs after a successful EnumAudioDevices, on the UI thread, whose id the
// library posts its events to. Steps, each only after the one before it
// succeeded:
//  1. Init with `uiThreadId`, kDeviceEventMessage, the first capture row's
//     adapter name and the block's SerialNumber (64 bytes, which receives the
//     adapter's serial number). A failure logs "KM7T_Init(　%S ）に失敗しました"
//     with -6 and returns the library's result.
//  2. The serial number into both 30-byte serial copies of the block.
//  3. Read the recording volumes (failure: -3), set them to RecVolMaster,
//     RecVolRecv, RecVolSend with mode 1.
//  4. Read the adapter playback volumes (failure: -3), set them to
//     PlayVolDevMaster, PlayVolDevRecv, PlayVolDevSend with mode 1.
//  5. Set the application playback volumes PlayVolAppMaster, PlayVolAppRecv,
//     PlayVolAppSend, 0 with mode 1.
//  6. Handset to the telephone line (failure: -4).
//  7. Removal watch (failure: -5); device error flag cleared.
//  8. Voice watch (failure: -6); device error flag cleared; the status names
//     hWinReturn. Result 0.
// A volume that cannot be set does not stop the opening (see the .cpp).
// Every step's outcome that has a text leaves it in the device status text.
int ChDeviceOpen(IDeviceLibrary& library, std::uint32_t uiThreadId, SettingsRecord& block,
                 const SettingValues& values, ILogSink& log);

}  // namespace km7t
