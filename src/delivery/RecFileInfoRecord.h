#pragma once
// One delivery of a recording: what the mover thread needs to copy the file
// to the local folder or upload it, and the status messages it posts about
// it. The main window keeps one record per mover thread (DeliveryQueue); the
// re-transfer builds its own from a template.
//
// Texts are UTF-8 in memory (the file system's encoding); registration has
// already checked that they fit the recorder's 261-character limits. The
// record is never shared with other programs, so its texts are strings
// rather than fixed arrays.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/LogSink.h"
#include "platform/Messages.h"
#include "platform/WorkerThread.h"
#include "settings/SettingValues.h"

namespace km7t {

class StopSignal;

// Posted to hWndNotify: wParam = nIndex, lParam = one of the codes below.
constexpr std::uint32_t WM_KM7T_MOVE_STATUS = WM_APP + 300;  // 0x812C
static_assert(WM_KM7T_MOVE_STATUS == 0x812C);

constexpr LPARAM STAT_KM7T_MoveRecFieStart = 0x8137;
constexpr LPARAM STAT_KM7T_MoveRecFieStop = 0x8138;  // never sent; only logged
constexpr LPARAM STAT_KM7T_MoveRecFieQuit = 0x8139;
constexpr LPARAM STAT_KM7T_MoveRecFieErr0 = 0x8142;  // local copy failed
constexpr LPARAM STAT_KM7T_MoveRecFieErrConnect = 0x8143;
constexpr LPARAM STAT_KM7T_MoveRecFieErrCwd = 0x8144;
constexpr LPARAM STAT_KM7T_MoveRecFieErrStor = 0x8145;
constexpr LPARAM STAT_KM7T_MoveRecFieErrClose = 0x8146;
// Receivers take every code of this range as an error (0x8147 is reserved).
constexpr LPARAM kMoveErrorFirst = 0x8142;
constexpr LPARAM kMoveErrorLast = 0x8147;

// SaveLocation values.
constexpr std::int32_t kSaveLocal = 0;
constexpr std::int32_t kSaveFtp = 1;

struct RecFileInfoRecord {
    std::int32_t nIndex = 0;    // slot in the queue; the wParam of its status messages
    std::int32_t bIsReady = 0;  // 1: delivery over and thread reaped, slot reusable
    HWND hWndNotify = 0;        // receiver of the status messages
    std::int32_t nSaveLocation = kSaveLocal;
    std::string szTempPath;   // the file to deliver, in the temporary folder
    std::string szLocalPath;  // destination path in the local folder
    std::string szFileName;   // final name (also the name on the FTP server)
    std::string szFtpIPAddress;
    std::string szFtpFolder;
    std::uint16_t wFtpPort = 21;
    std::string szFtpUserName;
    // Only in the mover thread's own copy; the queue's copy keeps it empty,
    // and it is never logged.
    std::string szFtpPassword;
    std::int32_t nFtpPassive = 0;
    std::int32_t nFtpTimeOut = 10;  // seconds
    std::int32_t nFtpsMode = 0;     // 0 plain, 1 explicit TLS, 2 implicit TLS
    ILogSink* pControl = nullptr;   // the control object's daily log
    // The extra trusted certificate file for FTPS (FtpCaFile); empty: none.
    std::string szFtpCaFile;
    // Requested when the recorder ends: an FTP upload stops (the file stays
    // in the temporary folder). Null: nothing stops the delivery. The queue
    // keeps it alive for as long as the thread runs.
    const StopSignal* pStop = nullptr;
};

// A record for delivering `tempPath` as `fileName` (to `localPath` in the
// local folder) with the destination of `settings` (SaveLocation, the FTP
// values, FtpCaFile), reporting to `notify`, logging to `log`. The password
// is left out: only the worker thread's own copy is given it.
RecFileInfoRecord MakeRecFileInfoRecord(const std::string& tempPath, const std::string& localPath,
                                        const std::string& fileName, const SettingValues& settings,
                                        HWND notify, ILogSink* log);

class StopSignal;
class WorkerLog;

// The body of a thread that delivers one recording: `move` runs on the
// thread's own copy of `record`, the only copy given `password` (wiped once
// `move` has returned) and `stop`; then `afterwards` (may be empty) runs and
// the thread ends with `exitCode`. The body holds nothing but its copy, the
// shared worker log and the stop signal, so a thread that has to be
// abandoned never reaches into an object that is gone.
WorkerThread::Procedure DeliveryProcedure(RecFileInfoRecord record, const std::string& password,
                                          std::shared_ptr<WorkerLog> log,
                                          std::shared_ptr<StopSignal> stop,
                                          std::function<int(const RecFileInfoRecord&)> move,
                                          std::function<void()> afterwards,
                                          std::uint32_t exitCode);

}  // namespace km7t
