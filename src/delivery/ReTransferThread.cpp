#include "ReTransferThread.h"

#include <string.h>

#include <utility>

namespace km7t {

namespace {

void Wipe(std::string& secret) {
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// True once the owner asked for the end. Other thread messages are dropped:
// nobody else posts to this thread.
bool EndRequested(const StopSignal& stop) {
    bool requested = stop.Requested();
    Message msg;
    while (PeekMessage(msg, PM_REMOVE))
        if (msg.message == CMD_KM7T_ReTransFileStopCMD) requested = true;
    return requested;
}

std::uint32_t Run(ReTransferJob& job, CKM7TMoveRecFile& worker, const StopSignal& stop) {
    const HWND notify = job.record.hWndNotify;
    const std::string localFolder = job.record.szLocalPath;
    PostMessage(notify, WM_KM7T_RETRANSFER_STATUS, 0, STAT_KM7T_ReTransFileStart);
    for (std::size_t i = 0; i < job.names.size(); ++i) {
        RecFileInfoRecord entry = job.record;
        entry.nIndex = static_cast<std::int32_t>(i);
        entry.bIsReady = 0;
        entry.szTempPath = (job.tempFolder / job.names[i]).string();
        entry.szLocalPath = localFolder + "/" + job.names[i];
        entry.szFileName = job.names[i];
        worker.SetRecord(entry);
        Wipe(entry.szFtpPassword);
        worker.MoveRecFile();
        if (EndRequested(stop)) break;
    }
    Wipe(job.record.szFtpPassword);
    // The last act: once the owner sees it, the thread ends at once.
    PostMessage(notify, WM_KM7T_RETRANSFER_STATUS, 0, STAT_KM7T_ReTransFileQuit);
    return kReTransferThreadExitCode;
}

}  // namespace

WorkerThread::Procedure ReTransferThread(ReTransferJob job, const std::string& password,
                                         std::shared_ptr<WorkerLog> log,
                                         std::shared_ptr<StopSignal> stop,
                                         CKM7TMoveRecFile::Options mover) {
    job.record.szFtpPassword = password;
    job.record.pControl = log.get();
    job.record.pStop = stop.get();
    return [job = std::move(job), log = std::move(log), stop = std::move(stop),
            mover = std::move(mover)]() mutable -> std::uint32_t {
        CKM7TMoveRecFile worker(std::move(mover));
        return Run(job, worker, *stop);
    };
}

}  // namespace km7t
