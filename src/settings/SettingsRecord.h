#pragma once
// The layout of the shared block "Palomera": the settings in fixed-width
// fields together with the recorder's live state. Other programs of the same
// user open the block by name and read it, so the layout is a contract: every
// offset is checked at compile time, and reserved bytes stay zero.
//
// Integers are 32-bit little-endian words on 4-byte boundaries, read and
// written whole through LoadWord/StoreWord (atomic, so a reader on another
// thread never sees a torn value). Texts are zero-terminated CP932 in fields
// of the given size; use SetBlockText/GetBlockText.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/WaveFormat.h"

namespace km7t {

constexpr std::size_t kSharedBlockSize = 68992;
inline constexpr const char* kSharedBlockName = "/Palomera";

// One row of the capture device table.
struct CaptureDeviceRow {
    char szName[64];
    char szShortName[64];
    std::int32_t nChannels;
    std::uint32_t dwFormats;
    std::int32_t nDeviceId;
    char szFormats[20][80];
};
static_assert(sizeof(CaptureDeviceRow) == 1740);
static_assert(offsetof(CaptureDeviceRow, nChannels) == 128);
static_assert(offsetof(CaptureDeviceRow, dwFormats) == 132);
static_assert(offsetof(CaptureDeviceRow, nDeviceId) == 136);
static_assert(offsetof(CaptureDeviceRow, szFormats) == 140);

// One row of the playback device table.
struct PlaybackDeviceRow {
    char szName[64];
    char szShortName[64];
    std::int32_t nChannels;
    std::uint32_t dwFormats;
    std::int32_t nDeviceId;
};
static_assert(sizeof(PlaybackDeviceRow) == 140);

constexpr int kMaxDevices = 20;

struct SettingsRecord {
    std::uint8_t reserved0[20];
    std::int32_t hNotifyWindow;  // window handle for playback notices
    std::uint8_t reserved24[24];
    char szEngineStatus[512];  // last progress text of capture and playback
    std::uint8_t reserved560[4];
    CaptureDeviceRow captureDevices[kMaxDevices];
    std::int32_t nCaptureDevices;         // capture devices of the system
    std::int32_t nAdapterCaptureDevices;  // adapter capture devices found
    PlaybackDeviceRow playbackDevices[kMaxDevices];
    std::uint8_t reserved38172[4];
    std::int32_t nPlaybackDevices;
    std::int32_t nAdapterPlaybackDevices;
    std::uint8_t reserved38184[276];
    char szDeviceStatus[256];  // last result text of the device library calls
    std::int32_t nDeviceErrorFlag;
    std::uint8_t reserved38720[40];
    std::int32_t hWinReturn;  // window that receives device notices and commands
    std::uint8_t reserved38764[24];
    WaveFormatRecord captureFormat;
    std::uint8_t reserved38806[6];
    std::int32_t nAudioDeviceId;  // capture device chosen at start-up
    std::int32_t nAdapterOpenWord;  // cleared when the adapter fails to open
    std::uint8_t reserved38820[4];
    char BaseNumber[6];
    char ExtensionNumber[6];
    char szSerialReported1[30];
    char szSerialReported2[30];
    std::uint8_t reserved38896[136];
    char DeviceName[64];
    char SerialNumber[64];
    std::uint8_t reserved39160[4];
    std::int32_t nRecordingState;  // 0 idle, 1 start requested, 2 recording, 3 stopping
    std::int32_t nOperatorState;   // what the word above does not tell: kOperator...
    std::uint8_t reserved39172[16];
    char szCaptureName[128];  // name of the current capture file
    std::int32_t RecVolMaster;
    std::int32_t RecVolRecv;
    std::int32_t RecVolSend;
    std::int32_t PlayVolDevMaster;
    std::int32_t PlayVolDevRecv;
    std::int32_t PlayVolDevSend;
    std::uint8_t reserved39340[1816];
    std::int32_t nTestRecordingMark;  // -1 while the device page test-records
    std::uint8_t reserved41160[304];
    std::int32_t nDeviceErrorCode;  // result of a failed adapter opening
    std::uint8_t reserved41468[17668];
    std::int32_t SaveLocation;
    char RecFileLocalPcFolder[261];
    char szTempFolder[260];
    std::uint8_t reserved59661[3];
    std::int32_t RecAlarmDiskSpace;
    char RecFilePreRemark[261];
    char szCurrentFileName[261];
    std::uint8_t reserved60190[32];
    char FtpIPAddress[32];
    std::uint8_t reserved60254[6];
    char FtpFolder[256];
    std::uint8_t reserved60516[8];
    std::uint16_t FtpPort;
    char FtpUserName[64];
    char FtpPassword[64];  // kept zero: other programs can read the block
    std::uint8_t reserved60654[6];
    std::int32_t FtpPassive;
    std::int32_t FtpTimeOut;
    std::int32_t FtpsMode;
    std::uint8_t reserved60672[6844];
    char szFormatText[128];  // name of the recording format in use
    std::uint8_t reserved67644[128];
    std::int32_t RecFormat;
    std::int32_t UseBusylight;
    std::int32_t UseMonitor;
    std::int32_t NotRecord;
    char MonitorSysFolder[261];
    std::uint8_t reserved68049[399];
    std::int32_t RecMode;
    std::uint8_t reserved68452[4];
    std::int32_t RecStopInterval;
    std::uint8_t reserved68460[4];
    std::int32_t RecTimesMin;
    std::uint8_t reserved68468[4];
    std::int32_t RecTimesMax;
    char szLocalDestination[261];
    std::uint8_t reserved68737[131];
    std::int32_t RecFileDestruction;
    std::uint8_t reserved68872[112];
    std::int32_t nPlaybackStartWord;  // cleared when a playback thread starts
    std::uint8_t reserved68988[4];
};

#define KM7T_AT(field, offset) static_assert(offsetof(SettingsRecord, field) == (offset), #field)
KM7T_AT(hNotifyWindow, 20);
KM7T_AT(szEngineStatus, 48);
KM7T_AT(captureDevices, 564);
KM7T_AT(nCaptureDevices, 35364);
KM7T_AT(nAdapterCaptureDevices, 35368);
KM7T_AT(playbackDevices, 35372);
KM7T_AT(nPlaybackDevices, 38176);
KM7T_AT(nAdapterPlaybackDevices, 38180);
KM7T_AT(szDeviceStatus, 38460);
KM7T_AT(nDeviceErrorFlag, 38716);
KM7T_AT(hWinReturn, 38760);
KM7T_AT(captureFormat, 38788);
KM7T_AT(nAudioDeviceId, 38812);
KM7T_AT(nAdapterOpenWord, 38816);
KM7T_AT(BaseNumber, 38824);
KM7T_AT(ExtensionNumber, 38830);
KM7T_AT(szSerialReported1, 38836);
KM7T_AT(szSerialReported2, 38866);
KM7T_AT(DeviceName, 39032);
KM7T_AT(SerialNumber, 39096);
KM7T_AT(nRecordingState, 39164);
KM7T_AT(nOperatorState, 39168);
KM7T_AT(szCaptureName, 39188);
KM7T_AT(RecVolMaster, 39316);
KM7T_AT(PlayVolDevSend, 39336);
KM7T_AT(nTestRecordingMark, 41156);
KM7T_AT(nDeviceErrorCode, 41464);
KM7T_AT(SaveLocation, 59136);
KM7T_AT(RecFileLocalPcFolder, 59140);
KM7T_AT(szTempFolder, 59401);
KM7T_AT(RecAlarmDiskSpace, 59664);
KM7T_AT(RecFilePreRemark, 59668);
KM7T_AT(szCurrentFileName, 59929);
KM7T_AT(FtpIPAddress, 60222);
KM7T_AT(FtpFolder, 60260);
KM7T_AT(FtpPort, 60524);
KM7T_AT(FtpUserName, 60526);
KM7T_AT(FtpPassword, 60590);
KM7T_AT(FtpPassive, 60660);
KM7T_AT(FtpTimeOut, 60664);
KM7T_AT(FtpsMode, 60668);
KM7T_AT(szFormatText, 67516);
KM7T_AT(RecFormat, 67772);
KM7T_AT(UseBusylight, 67776);
KM7T_AT(UseMonitor, 67780);
KM7T_AT(NotRecord, 67784);
KM7T_AT(MonitorSysFolder, 67788);
KM7T_AT(RecMode, 68448);
KM7T_AT(RecStopInterval, 68456);
KM7T_AT(RecTimesMin, 68464);
KM7T_AT(RecTimesMax, 68472);
KM7T_AT(szLocalDestination, 68476);
KM7T_AT(RecFileDestruction, 68868);
KM7T_AT(nPlaybackStartWord, 68984);
#undef KM7T_AT
static_assert(sizeof(SettingsRecord) == kSharedBlockSize);
static_assert(alignof(SettingsRecord) == 4);

// nOperatorState: what an operator sees in the window beyond the recording
// state word. PAUSE leaves the word at 2 and a recording awaiting 登録 or 破棄
// leaves it at 0, so both are told here (written with the word, on the UI
// thread).
enum OperatorState : std::int32_t {
    kOperatorAsWord = 0,  // the recording state word says it all
    kOperatorPaused = 1,
    kOperatorAwaitingRegistration = 2,
};

// Whole-word access to the block's integer fields from any thread.
inline std::int32_t LoadWord(const std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(field))
        .load(std::memory_order_acquire);
}
inline void StoreWord(std::int32_t& field, std::int32_t value) {
    std::atomic_ref<std::int32_t>(field).store(value, std::memory_order_release);
}

// Writes `utf8` into a text field as CP932, cut at a character boundary so
// the terminator fits, the rest of the field zeroed.
void SetBlockText(char* field, std::size_t size, std::string_view utf8);
template <std::size_t N>
void SetBlockText(char (&field)[N], std::string_view utf8) {
    SetBlockText(field, N, utf8);
}

// The device status text is written by the UI thread and by the capture
// thread; these two take one lock, so that the text is never a mix of two.
void SetDeviceStatus(SettingsRecord& block, std::string_view utf8);
std::string GetDeviceStatus(const SettingsRecord& block);
// The engine status text likewise: the capture thread, the play thread and
// the sound system's thread (block refills) all write it.
void SetEngineStatus(SettingsRecord& block, std::string_view utf8);
std::string GetEngineStatus(const SettingsRecord& block);

// The UTF-8 text of a field (up to its terminator or its end).
std::string GetBlockText(const char* field, std::size_t size);
template <std::size_t N>
std::string GetBlockText(const char (&field)[N]) {
    return GetBlockText(field, N);
}

}  // namespace km7t
