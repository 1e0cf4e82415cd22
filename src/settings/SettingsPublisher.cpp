#include "SettingsPublisher.h"

#include <cstring>

namespace km7t {

SettingsPublisher::SettingsPublisher(SettingsRecord& block, ILogSink& log)
    : m_block(block), m_log(log) {}

void SettingsPublisher::PublishSettings(int direction, SettingValues& values, int part) {
    SettingsRecord& b = m_block;
    if (direction == 0) {
        // The adapter found at start-up names itself in the block; the live
        // copy takes the same values, so that whatever writes its copy of
        // the settings back (a window, the settings sheet) writes these.
        values.DeviceName = GetBlockText(b.DeviceName);
        values.SerialNumber = GetBlockText(b.SerialNumber);
        m_values.DeviceName = values.DeviceName;
        m_values.SerialNumber = values.SerialNumber;
        return;
    }

    m_values = values;
    const SettingValues& v = m_values;

    if (part == kAllParts || part == kDevicePart) {
        SetBlockText(b.BaseNumber, v.BaseNumber);
        SetBlockText(b.ExtensionNumber, v.ExtensionNumber);
        SetBlockText(b.DeviceName, v.DeviceName);
        SetBlockText(b.SerialNumber, v.SerialNumber);
        StoreWord(b.RecVolMaster, v.RecVolMaster);
        StoreWord(b.RecVolRecv, v.RecVolRecv);
        StoreWord(b.RecVolSend, v.RecVolSend);
        StoreWord(b.PlayVolDevMaster, v.PlayVolDevMaster);
        StoreWord(b.PlayVolDevRecv, v.PlayVolDevRecv);
        StoreWord(b.PlayVolDevSend, v.PlayVolDevSend);
        StoreWord(b.RecMode, v.RecMode);
        StoreWord(b.RecTimesMin, v.RecTimesMin);
        StoreWord(b.RecTimesMax, v.RecTimesMax);
        StoreWord(b.RecStopInterval, v.RecStopInterval);
        StoreWord(b.RecFormat, v.RecFormat);
        StoreWord(b.UseBusylight, v.UseBusylight);
        StoreWord(b.UseMonitor, v.UseMonitor);
        StoreWord(b.NotRecord, v.NotRecord);
        SetBlockText(b.MonitorSysFolder, v.MonitorSysFolder);
        const bool known = v.RecFormat >= 0 && v.RecFormat < static_cast<int>(kRecFormatNames.size());
        SetBlockText(b.szFormatText, known ? kRecFormatNames[static_cast<std::size_t>(v.RecFormat)] : "");
        if (part == kDevicePart) return;
    }

    if (part == kAllParts || part == kFilePart) {
        StoreWord(b.SaveLocation, v.SaveLocation);
        StoreWord(b.RecFileDestruction, v.RecFileDestruction);
        SetBlockText(b.RecFileLocalPcFolder, v.RecFileLocalPcFolder);
        StoreWord(b.RecAlarmDiskSpace, v.RecAlarmDiskSpace);
        SetBlockText(b.RecFilePreRemark, v.RecFilePreRemark);
        SetBlockText(b.FtpIPAddress, v.FtpIPAddress);
        SetBlockText(b.FtpUserName, v.FtpUserName);
        // The block can be read by any program of this user: the password
        // stays out of it. The recorder's own readers take it from values().
        std::memset(b.FtpPassword, 0, sizeof b.FtpPassword);
        SetBlockText(b.FtpFolder, v.FtpFolder);
        std::atomic_ref<std::uint16_t>(b.FtpPort).store(
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(v.FtpPort) & 0xFFFFu),
            std::memory_order_release);
        StoreWord(b.FtpPassive, v.FtpPassive);
        StoreWord(b.FtpTimeOut, v.FtpTimeOut);
        StoreWord(b.FtpsMode, v.FtpsMode);
    }

    if (LoadWord(b.RecMode) == 2) {
        m_autoRecordingAllowed.store(0);
        m_log.WriteLog("ini設定自動録音禁止", 0);
    } else {
        m_autoRecordingAllowed.store(1);
        m_log.WriteLog("ini自動録音許可", 0);
    }
}

}  // namespace km7t
