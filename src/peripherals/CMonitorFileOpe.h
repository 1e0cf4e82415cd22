#pragma once
// The writer of the monitor status file "SendMemo.sys": another application
// on the same computer creates that file in the folder MonitorSysFolder and
// watches it for the recorder's state (Memo0), extension number (Memo1) and
// site number (Memo2), all in section [Memo].
//
// The file is an INI file in CP932 with CR LF line ends and " = " between key
// and value; sections and keys compare without regard to ASCII letter case.
// It is read once per set-up into a document that keeps everything else the
// file holds, in its order; every write rewrites the whole file from that
// document, so changes another program makes between two set-ups are
// overwritten. The recorder never creates the file: when it is missing, each
// operation says so in a message box and does nothing else.
//
// Texts at this interface are UTF-8. All operations run on the UI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/MessageBoxService.h"
#include "platform/Sleeper.h"
#include "settings/SettingValues.h"  // kMonitorFileName

namespace km7t {

inline constexpr const char* kMonitorFileMissingText =
    "モニター機能用システムファイルが見つかりません。\r\n"
    "モニター機能用システムファイルを確認して下さい。";
inline constexpr const char* kMonitorFileErrorText =
    "モニター機能用システムファイル操作で、エラーが発生しました。\r\n"
    "モニター機能用システムファイルを確認して下さい。";

// The status texts written to Memo0.
inline constexpr const char* kMonitorIdle = "待機中";
inline constexpr const char* kMonitorInCall = "通話中";
inline constexpr const char* kMonitorPlayback = "検索・再生中";
inline constexpr const char* kMonitorDeviceError = "デバイス異常";

// What a set-up needs from the live settings.
struct MonitorConfig {
    std::int32_t reserved = 0;    // always 0
    std::int32_t use = 0;         // UseMonitor: 0 off, 1 on
    std::string baseNumber;       // BaseNumber, the site number, as stored
    std::string extensionNumber;  // ExtensionNumber, as stored (leading zeros kept)
    std::string folder;           // MonitorSysFolder
};

struct MonitorFileParts {
    IMessageBoxService& messageBoxes;
    // The short pause after an error message.
    ISleeper& sleeper;
};

class CMonitorFileOpe {
public:
    explicit CMonitorFileOpe(MonitorFileParts parts);
    ~CMonitorFileOpe();
    CMonitorFileOpe(const CMonitorFileOpe&) = delete;
    CMonitorFileOpe& operator=(const CMonitorFileOpe&) = delete;

    // Stores `config`; with UseMonitor 1 builds the path, reads the file into
    // the document (merging into what earlier set-ups read) and writes
    // "待機中" and both numbers. 0 on success or with UseMonitor 0, else -1.
    int InitMonitorFile(const MonitorConfig& config);
    // Writes `text` into Memo0 (nothing with UseMonitor 0). 0 or -1.
    int WriteMonitorStatus(std::string_view text);
    // Empties Memo0, Memo1 and Memo2 of the file of the last set-up with
    // UseMonitor 1, whatever UseMonitor is now. 0 or -1.
    int ClearMonitorFile();
    // Whether the file is there; when not, says so in a message box.
    bool MonitorFileExists();

    const MonitorConfig& Config() const { return m_config; }
    // Empty until a set-up with UseMonitor 1.
    const std::string& FilePath() const { return m_path; }

private:
    struct Document;

    // Sets the keys (UTF-8 values) and writes the whole document.
    bool SetAndSave(std::initializer_list<std::pair<const char*, std::string_view>> values);
    void ReportError(bool pause);

    IMessageBoxService& m_messageBoxes;
    ISleeper& m_sleeper;
    MonitorConfig m_config;
    std::string m_path;
    std::unique_ptr<Document> m_document;
};

}  // namespace km7t
