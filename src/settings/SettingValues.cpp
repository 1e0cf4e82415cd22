#include "SettingValues.h"

#include <limits>

namespace km7t {

namespace {
using K = SettingKey::Kind;
constexpr std::int32_t kNoMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kNoMax = std::numeric_limits<std::int32_t>::max();

constexpr SettingKey Text(const char* section, const char* key, std::string SettingValues::*m,
                          SettingsPart part, std::size_t fieldSize) {
    return {section, key, K::Text, part, m, nullptr, fieldSize, 0, 0};
}
constexpr SettingKey Int(const char* section, const char* key, std::int32_t SettingValues::*m,
                         SettingsPart part, std::size_t fieldSize, std::int32_t lo = kNoMin,
                         std::int32_t hi = kNoMax) {
    return {section, key, K::Int, part, nullptr, m, fieldSize, lo, hi};
}
}  // namespace

// Ranges: the integers with a fixed list of values (modes, formats, the alarm
// table, the re-delivery switch, the encryption mode), the times, which
// cannot be negative, and the voice detector's levels, holds and pre-roll.
// Other integers are taken as they stand.
const std::array<SettingKey, kSettingCount> kSettingKeys = {{
    Text("DevInfoMain", "BaseNumber", &SettingValues::BaseNumber, kDevicePart, 6),
    Text("DevInfoMain", "ExtensionNumber", &SettingValues::ExtensionNumber, kDevicePart, 6),
    Text("DevInfoMain", "DeviceName", &SettingValues::DeviceName, kDevicePart, 64),
    Text("DevInfoMain", "SerialNumber", &SettingValues::SerialNumber, kDevicePart, 64),
    Text("DevInfoMain", "AdapterDevice", &SettingValues::AdapterDevice, kDevicePart, 0),
    Int("DevInfoVolume", "RecVolMaster", &SettingValues::RecVolMaster, kDevicePart, 4, 0, 100),
    Int("DevInfoVolume", "RecVolRecv", &SettingValues::RecVolRecv, kDevicePart, 4, 0, 100),
    Int("DevInfoVolume", "RecVolSend", &SettingValues::RecVolSend, kDevicePart, 4, 0, 100),
    Int("DevInfoVolume", "PlayVolDevMaster", &SettingValues::PlayVolDevMaster, kDevicePart, 4, 0, 100),
    Int("DevInfoVolume", "PlayVolDevRecv", &SettingValues::PlayVolDevRecv, kDevicePart, 4, 0, 100),
    Int("DevInfoVolume", "PlayVolDevSend", &SettingValues::PlayVolDevSend, kDevicePart, 4, 0, 100),
    Int("DevInfoVolume", "PlayVolAppMaster", &SettingValues::PlayVolAppMaster, kDevicePart, 0, 0, 100),
    Int("DevInfoVolume", "PlayVolAppRecv", &SettingValues::PlayVolAppRecv, kDevicePart, 0, 0, 100),
    Int("DevInfoVolume", "PlayVolAppSend", &SettingValues::PlayVolAppSend, kDevicePart, 0, 0, 100),
    Int("DevInfoRecCond", "RecMode", &SettingValues::RecMode, kDevicePart, 4, 0, 2),
    Int("DevInfoRecCond", "RecTimesMin", &SettingValues::RecTimesMin, kDevicePart, 4, 0),
    // At most what a millisecond timer can count (about 49 days).
    Int("DevInfoRecCond", "RecTimesMax", &SettingValues::RecTimesMax, kDevicePart, 4, 0, 4294966),
    Int("DevInfoRecCond", "RecStopInterval", &SettingValues::RecStopInterval, kDevicePart, 4, 0),
    Int("DevInfoRecCond", "RecFormat", &SettingValues::RecFormat, kDevicePart, 4, 0, 1),
    Int("DevInfoRecCond", "UseBusylight", &SettingValues::UseBusylight, kDevicePart, 4),
    Int("DevInfoRecCond", "UseMonitor", &SettingValues::UseMonitor, kDevicePart, 4),
    Int("DevInfoRecCond", "NotRecord", &SettingValues::NotRecord, kDevicePart, 4),
    Text("DevInfoRecCond", "MonitorSysFolder", &SettingValues::MonitorSysFolder, kDevicePart, 261),
    Int("RecFileInfo", "SaveLocation", &SettingValues::SaveLocation, kFilePart, 4),
    Int("RecFileInfo", "RecFileDestruction", &SettingValues::RecFileDestruction, kFilePart, 4),
    Text("RecFileInfo", "RecFileLocalPcFolder", &SettingValues::RecFileLocalPcFolder, kFilePart,
         261),
    Text("RecFileInfo", "RecFilePreRemark", &SettingValues::RecFilePreRemark, kFilePart, 261),
    Int("RecFileInfo", "RecAlarmDiskSpace", &SettingValues::RecAlarmDiskSpace, kFilePart, 4, 0, 3),
    Int("RecFileInfo", "AutoRetransfer", &SettingValues::AutoRetransfer, kFilePart, 0, 0, 1),
    Text("FTPServerInfo", "FtpIPAddress", &SettingValues::FtpIPAddress, kFilePart, 32),
    Text("FTPServerInfo", "FtpUserName", &SettingValues::FtpUserName, kFilePart, 64),
    {"FTPServerInfo", "FtpPassword", K::Password, kFilePart, &SettingValues::FtpPassword, nullptr,
     64, 0, 0},
    Text("FTPServerInfo", "FtpFolder", &SettingValues::FtpFolder, kFilePart, 256),
    {"FTPServerInfo", "FtpPort", K::Port, kFilePart, nullptr, &SettingValues::FtpPort, 2, 0,
     65535},
    Int("FTPServerInfo", "FtpPassive", &SettingValues::FtpPassive, kFilePart, 4),
    Int("FTPServerInfo", "FtpTimeOut", &SettingValues::FtpTimeOut, kFilePart, 4, 0),
    Int("FTPServerInfo", "FtpsMode", &SettingValues::FtpsMode, kFilePart, 4, 0, 2),
    Text("FTPServerInfo", "FtpCaFile", &SettingValues::FtpCaFile, kFilePart, 0),
    Int("VoiceDetect", "VoiceOnLevel", &SettingValues::VoiceOnLevel, kDevicePart, 0, -120, 0),
    Int("VoiceDetect", "VoiceOffLevel", &SettingValues::VoiceOffLevel, kDevicePart, 0, -120, 0),
    Int("VoiceDetect", "VoiceOnTime", &SettingValues::VoiceOnTime, kDevicePart, 0, 0, 60000),
    Int("VoiceDetect", "VoiceOffTime", &SettingValues::VoiceOffTime, kDevicePart, 0, 0, 60000),
    Int("VoiceDetect", "PreRollSeconds", &SettingValues::PreRollSeconds, kDevicePart, 0, 0, 10),
}};

const std::array<const char*, 3> kRecModeNames = {
    "自動録音開始-自動録音停止",
    "自動録音開始-手動録音停止",
    "手動録音開始-手動録音停止",
};

const std::array<const char*, 2> kRecFormatNames = {
    "8 kHz, stereo, 16-bit",
    "CCITT u-Law, 8 kHz, stereo, 8-bit",
};

const std::array<const char*, 4> kDiskAlarmMegabytes = {"300", "500", "1000", "500000"};

std::uint64_t DiskAlarmThresholdBytes(std::int32_t recAlarmDiskSpace) {
    if (recAlarmDiskSpace < 0 || recAlarmDiskSpace >= static_cast<int>(kDiskAlarmMegabytes.size()))
        return 0;
    return std::stoull(kDiskAlarmMegabytes[static_cast<std::size_t>(recAlarmDiskSpace)]) *
           1'000'000ULL;
}

SettingValues DefaultSettings(const std::filesystem::path& workDir) {
    SettingValues v;
    v.RecFileLocalPcFolder = workDir.string();
    v.MonitorSysFolder = (workDir / "monitor").string();
    return v;
}

}  // namespace km7t
