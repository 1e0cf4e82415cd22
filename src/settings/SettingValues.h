#pragma once
// The recorder's 43 settings: their INI keys, types, defaults and order, and
// the fixed tables that go with them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace km7t {

// Settings part selector: which INI sections an operation covers.
enum SettingsPart : int {
    kAllParts = 0,
    kDevicePart = 1,  // DevInfoMain, DevInfoVolume, DevInfoRecCond
    kFilePart = 2,    // RecFileInfo, FTPServerInfo
};

// The values as the INI file holds them. Members are named by their INI keys.
// Texts are UTF-8. Used on the UI thread; the player and the settings pages
// work on copies.
struct SettingValues {
    // DevInfoMain
    std::string BaseNumber = "00000";
    std::string ExtensionNumber = "00000";
    std::string DeviceName = "KM-7T_00000";
    std::string SerialNumber = "00000";
    // The adapter's devices when the adapter rule cannot find them (a
    // generic "USB Audio Device" without a serial number): "SOURCE|SINK",
    // each a server name or a whole description; see platform/AdapterMatch.h.
    // Empty: the rule alone. Not in the shared block.
    std::string AdapterDevice;
    // DevInfoVolume
    std::int32_t RecVolMaster = 30;
    std::int32_t RecVolRecv = 30;
    std::int32_t RecVolSend = 30;
    std::int32_t PlayVolDevMaster = 50;
    std::int32_t PlayVolDevRecv = 50;
    std::int32_t PlayVolDevSend = 50;
    std::int32_t PlayVolAppMaster = 100;
    std::int32_t PlayVolAppRecv = 100;
    std::int32_t PlayVolAppSend = 100;
    // DevInfoRecCond
    std::int32_t RecMode = 0;
    std::int32_t RecTimesMin = 10;
    std::int32_t RecTimesMax = 3600;
    std::int32_t RecStopInterval = 10;
    std::int32_t RecFormat = 1;
    std::int32_t UseBusylight = 0;
    std::int32_t UseMonitor = 0;
    std::int32_t NotRecord = 0;
    std::string MonitorSysFolder;  // default: the monitor folder in the work folder
    // RecFileInfo
    std::int32_t SaveLocation = 0;
    std::int32_t RecFileDestruction = 0;
    std::string RecFileLocalPcFolder;  // default: the work folder
    std::string RecFilePreRemark = "test";
    std::int32_t RecAlarmDiskSpace = 1;
    // 1: recordings left in the temporary folder (failed deliveries, the
    // file of a crash or of a quit during a call) are delivered again by
    // themselves; 0: they wait. Not in the shared block.
    std::int32_t AutoRetransfer = 1;
    // FTPServerInfo
    std::string FtpIPAddress = "0.0.0.0";
    std::string FtpUserName = "QVM";
    std::string FtpPassword;  // plain text in memory; protected in the INI file
    std::string FtpFolder = "/";
    std::int32_t FtpPort = 21;  // kept in 0..65535
    std::int32_t FtpPassive = 0;
    std::int32_t FtpTimeOut = 10;
    std::int32_t FtpsMode = 0;
    std::string FtpCaFile;  // extra trusted certificate file (PEM) for FTPS; empty = none
    // VoiceDetect: the adapter's voice detector, measured on the line's own
    // level in the telephone band (see km7tlib/README.md), and the line kept
    // from before each recording.
    std::int32_t VoiceOnLevel = -58;   // dBFS: voice turns on at or above ...
    std::int32_t VoiceOffLevel = -62;  // ... and off below this
    std::int32_t VoiceOnTime = 30;     // ms the voice must last to count
    std::int32_t VoiceOffTime = 800;   // ms of silence that end it
    std::int32_t PreRollSeconds = 2;   // seconds of the line before each recording; 0: none

    bool operator==(const SettingValues&) const = default;
};

// The defaults, with the folder settings under `workDir`.
SettingValues DefaultSettings(const std::filesystem::path& workDir);

// One row of the settings table.
struct SettingKey {
    enum class Kind { Text, Int, Port, Password };
    const char* section;
    const char* key;
    Kind kind;
    SettingsPart part;                        // kDevicePart or kFilePart
    std::string SettingValues::*text;         // Text, Password
    std::int32_t SettingValues::*integer;     // Int, Port
    std::size_t fieldSize;                    // size of its shared-block field; 0 = not in the block
    std::int32_t minValue;                    // values a hand-edited file may not go beyond
    std::int32_t maxValue;
};

constexpr std::size_t kSettingCount = 43;
// In the order of the INI file.
extern const std::array<SettingKey, kSettingCount> kSettingKeys;

// RecMode names, shown in the main window's mode label (80-byte rows).
extern const std::array<const char*, 3> kRecModeNames;
// RecFormat names, copied into the shared block's format text (80-byte rows).
extern const std::array<const char*, 2> kRecFormatNames;
// RecAlarmDiskSpace thresholds as decimal megabyte texts (8-byte rows).
extern const std::array<const char*, 4> kDiskAlarmMegabytes;

// The disk-space alarm threshold in bytes for a RecAlarmDiskSpace value
// (megabytes times 1,000,000, in 64 bits); 0 for a value outside the table.
std::uint64_t DiskAlarmThresholdBytes(std::int32_t recAlarmDiskSpace);

// Fixed names shared by the whole program.
inline constexpr const char* kMonitorFileName = "SendMemo.sys";
inline constexpr const char* kChannelWord = "STEREO";

}  // namespace km7t
