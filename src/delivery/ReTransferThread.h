#pragma once
// The thread of the operator's re-transfer: one thread for the whole run,
// one mover worker (CKM7TMoveRecFile) for all its entries, delivered one
// after the other in the order of the plan.
//
// To the run's window (the record's hWndNotify) it posts
//   WM_KM7T_RETRANSFER_STATUS / STAT_KM7T_ReTransFileStart before the first
//   entry, the mover's WM_KM7T_MOVE_STATUS messages of each entry (wParam =
//   the entry's position in the plan, so that a late message still names its
//   entry), and WM_KM7T_RETRANSFER_STATUS / STAT_KM7T_ReTransFileQuit as its
//   last act, whether it went through the plan or was stopped.
// It ends with kReTransferThreadExitCode right after the Quit.
//
// The end request (CMD_KM7T_ReTransFileStopCMD posted to the thread, or the
// stop signal) is looked at after each entry: the entry under way is
// finished, the rest stay in the temporary folder. The stop signal also cuts
// an FTP upload short (the recorder is ending).
//
// The thread holds nothing of its owner: its own copy of the record (the
// only copy given the password, wiped at the end), the shared worker log and
// the stop signal.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "delivery/CKM7TMoveRecFile.h"
#include "delivery/RecFileInfoRecord.h"
#include "delivery/StopSignal.h"
#include "delivery/WorkerLog.h"
#include "platform/Messages.h"
#include "platform/WorkerThread.h"

namespace km7t {

// Posted to the run's window: wParam 0, lParam one of the two codes below.
constexpr std::uint32_t WM_KM7T_RETRANSFER_STATUS = WM_APP + 400;  // 0x8190
static_assert(WM_KM7T_RETRANSFER_STATUS == 0x8190);
constexpr LPARAM STAT_KM7T_ReTransFileStart = 0x819B;
constexpr LPARAM STAT_KM7T_ReTransFileQuit = 0x819D;
// Posted to the thread: end after the entry under way.
constexpr std::uint32_t CMD_KM7T_ReTransFileStopCMD = 0x81AE;

constexpr std::uint32_t kReTransferThreadExitCode = 99;

struct ReTransferJob {
    // Destination, FTP values (no password), notify window. Its szLocalPath
    // is the local destination folder; pControl is replaced by the worker
    // log.
    RecFileInfoRecord record;
    std::filesystem::path tempFolder;
    std::vector<std::string> names;  // the plan
};

WorkerThread::Procedure ReTransferThread(ReTransferJob job, const std::string& password,
                                         std::shared_ptr<WorkerLog> log,
                                         std::shared_ptr<StopSignal> stop,
                                         CKM7TMoveRecFile::Options mover = {});

}  // namespace km7t
