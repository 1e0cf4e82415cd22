#include "ChDeviceOpen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Cp932.h"

namespace km7t {

namespace {

// Log number of a volume that was not set: the code of the volume steps.
constexpr std::int32_t kVolumeNotSetLogNumber = -3;

void SetStatus(SettingsRecord& block, std::string_view text) {
    SetDeviceStatus(block, text);
}

// A volume the adapter does not take is not a reason to give up the opening.
// Stopping here, as the opening once did, left the line switch and both
// watches unstarted while start-up reported success: voice detection never
// began and every call went unrecorded without a word to the operator. So the
// failure is kept in the status text and the log, and the opening goes on;
// the adapter then records at the volume it already has.
void VolumeNotSet(SettingsRecord& block, ILogSink& log, std::string_view text) {
    SetStatus(block, text);
    log.WriteLog(text, kVolumeNotSetLogNumber);
}

KM7T_VOLUME Volumes(const KM7T_VOLUME& read, std::int32_t master, std::int32_t recv,
                    std::int32_t send) {
    KM7T_VOLUME volume = read;  // the fourth value stays as the library left it
    volume.nMaster = master;
    volume.nRecv = recv;
    volume.nSend = send;
    return volume;
}

}  // namespace

int ChDeviceOpen(IDeviceLibrary& library, std::uint32_t uiThreadId, SettingsRecord& block,
                 const SettingValues& values, ILogSink& log) {
    // 1. Open the adapter. The library gets a buffer of its own: the block's
    // SerialNumber changes only when the library reports success.
    const std::string adapterName(
        block.captureDevices[0].szShortName,
        ::strnlen(block.captureDevices[0].szShortName, sizeof block.captureDevices[0].szShortName));
    char serial[sizeof block.SerialNumber] = {};
    std::memcpy(serial, block.SerialNumber, sizeof serial);
    serial[sizeof serial - 1] = '\0';
    // The library takes the device by the same rule and setting as the
    // enumeration did, so both name the same device.
    library.SetAdapterDevice(values.AdapterDevice.c_str());
    const std::int32_t init =
        library.Init(uiThreadId, kDeviceEventMessage, adapterName.c_str(), serial);
    if (init != 0) {
        log.WriteLog("KM7T_Init(　%S ）に失敗しました", -6);
        return init;
    }
    serial[sizeof serial - 1] = '\0';

    // 2. The serial number as reported, into the block and its two copies.
    const std::string_view reported(serial, ::strnlen(serial, sizeof serial));
    std::memset(block.SerialNumber, 0, sizeof block.SerialNumber);
    std::memcpy(block.SerialNumber, reported.data(), reported.size());
    for (char* copy : {block.szSerialReported1, block.szSerialReported2}) {
        const std::string_view cut = CutCp932(reported, sizeof block.szSerialReported1 - 1);
        std::memset(copy, 0, sizeof block.szSerialReported1);
        std::memcpy(copy, cut.data(), cut.size());
    }

    // 3. Recording volumes.
    KM7T_VOLUME read{};
    if (library.GetDevRecVolume(&read) != 0) return kDeviceVolumeUnreadable;
    KM7T_VOLUME volume = Volumes(read, values.RecVolMaster, values.RecVolRecv, values.RecVolSend);
    if (library.SetDevRecVolume(1, &volume) != 0) {
        VolumeNotSet(block, log, "KM7T_SetDevRecVolume チャンネル に失敗しました。1015");
    }

    // 4. Adapter playback volumes.
    read = KM7T_VOLUME{};
    if (library.GetDevPlayVolume(&read) != 0) return kDeviceVolumeUnreadable;
    volume = Volumes(read, values.PlayVolDevMaster, values.PlayVolDevRecv, values.PlayVolDevSend);
    if (library.SetDevPlayVolume(1, &volume) != 0) {
        VolumeNotSet(block, log, "KM7T_SetDevPlayVolume チャンネル に失敗しました。1015");
    }

    // 5. Application playback volumes.
    volume = KM7T_VOLUME{values.PlayVolAppMaster, values.PlayVolAppRecv, values.PlayVolAppSend, 0};
    if (library.SetAppPlayVolume(1, &volume) != 0) {
        VolumeNotSet(block, log, "KM7T_SetAppPlayVolume チャンネル に失敗しました。1015");
    }

    // 6. The handset hears the telephone line.
    if (library.SetRecvLine(0) != 0) return kDeviceLineSwitchFailed;
    SetStatus(block, "KM7T_SetRecvLine　ライン 電話機側 成功しました:");

    // 7. Removal watch.
    if (library.DevRemDetect(0) != 0) return kDeviceRemovalWatchFailed;
    StoreWord(block.nDeviceErrorFlag, 0);
    SetStatus(block, "KM7T_DevRemDetect　取り外し監視開始しました。");

    // 8. Voice watch, with the detector's settings of the INI file. Values the
    // library refuses leave its own defaults in force: the watch still runs.
    const KM7T_VOICE_PARAMS voice{values.VoiceOnLevel, values.VoiceOffLevel, values.VoiceOnTime,
                                  values.VoiceOffTime};
    if (library.SetVoiceParams(&voice) != 0)
        log.WriteLog("KM7T_SetVoiceParams 音声検知設定に失敗しました。既定値で監視します。", -1);
    if (library.VoiceDetect(0) != 0) return kDeviceVoiceWatchFailed;
    StoreWord(block.nDeviceErrorFlag, 0);
    char status[160];
    std::snprintf(status, sizeof status,
                  "hWinReturn=%ld  KM7T_VoiceDetect 音声検知監視開始　成功しました",
                  static_cast<long>(LoadWord(block.hWinReturn)));
    SetStatus(block, status);
    return kDeviceOpenOk;
}

}  // namespace km7t
