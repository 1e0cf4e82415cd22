#pragma once
// The operator's re-transfer of the recordings waiting in the temporary
// folder, on the UI thread's side: it lists the plan (ReTransferPlan.h),
// starts the run's thread (ReTransferThread.h), asks it to end, reaps it,
// and turns the statuses its window receives into the dialog's texts.
//
// Threads: everything here runs on the UI thread, which owns the window the
// statuses come to. The run's thread holds nothing of this object; it ends
// right after its final status, so reaping it never waits for a delivery.
// Nothing here waits for the network.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "delivery/CKM7TMoveRecFile.h"
#include "delivery/ReTransferPlan.h"
#include "delivery/ReTransferThread.h"
#include "delivery/WaitingFiles.h"
#include "platform/WorkerThread.h"

namespace km7t {

inline constexpr const char* kReTransferNoServerLine =
    "FTP：FTPサーバーのIPアドレスが設定されていません。";

class ReTransferRun {
public:
    struct Parts {
        std::filesystem::path tempFolder;
        // The template of every entry's record: nSaveLocation, szLocalPath =
        // the local destination folder, the FTP values, nFtpTimeOut,
        // pControl = the log the worker writes to. No password.
        RecFileInfoRecord record;
        // Given to the thread's copy only; this object's copy is wiped once
        // the thread has it.
        std::string password;
        // What the recorder is using now; the caller adds the file the
        // automatic re-delivery is delivering to heldPaths.
        std::function<FilesInUse()> filesInUse;
        // Creates the thread suspended; empty: WorkerThread::Create.
        std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread = {};
        // The run's mover worker; empty: the recorder's FTP client.
        CKM7TMoveRecFile::Options mover = {};
    };

    enum class StartResult {
        kStarted,
        kNoServerAddress,  // FTP without a server address: nothing done
        kCannotCreate,     // the system refused the thread
        kCannotStart,      // the thread would not run
    };
    struct Outcome {
        StartResult result;
        // For the dialog's list: the entries left out, or why nothing runs.
        std::vector<std::string> lines;
    };

    // One line of the dialog for a status of the mover.
    struct Line {
        const char* status;  // the status text while the thread exists
        std::string line;
    };

    explicit ReTransferRun(Parts parts);
    // A run still going is stopped: an upload stops (its file stays), the
    // entry of a local copy is finished; the thread is given a moment and
    // then abandoned.
    ~ReTransferRun();
    ReTransferRun(const ReTransferRun&) = delete;
    ReTransferRun& operator=(const ReTransferRun&) = delete;

    // Lists the plan and starts the thread reporting to `notify`. Once only.
    Outcome Begin(HWND notify);
    // Posts the end request to the thread; false when no thread runs.
    bool RequestEnd();
    // The thread's Quit has arrived: reaps it (bounded wait, abandoned on
    // time-out) and marks the record ready.
    void OnQuit();
    // The text for status `code` of the entry at `index`; nullopt for codes
    // the dialog does not show and indexes outside the plan.
    std::optional<Line> OnMoveStatus(WPARAM index, LPARAM code);

    bool Running() const { return m_thread != nullptr; }
    // An entry reached its destination during the run.
    bool AnyDelivered() const { return m_anyDelivered; }
    const RecFileInfoRecord& record() const { return m_parts.record; }
    const std::vector<std::string>& plan() const { return m_names; }

private:
    Parts m_parts;
    std::shared_ptr<WorkerLog> m_workerLog;
    std::shared_ptr<StopSignal> m_stop;
    std::unique_ptr<WorkerThread> m_thread;
    std::vector<std::string> m_names;
    bool m_anyDelivered = false;
};

}  // namespace km7t
