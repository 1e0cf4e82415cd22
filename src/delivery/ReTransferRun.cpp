#include "ReTransferRun.h"

#include <string.h>

#include <utility>

#include "delivery/FtpServerAddress.h"

namespace km7t {

namespace {

using namespace std::chrono_literals;

// The thread has posted its Quit when it is reaped; it ends at once.
constexpr std::chrono::milliseconds kReapWait = 1000ms;
// At the recorder's end an upload stops and tidies up within about a second.
constexpr std::chrono::milliseconds kStopWait = 2000ms;

// Writes nowhere: a template without a log.
class NoLog final : public ILogSink {
public:
    void WriteLog(std::string_view, std::int32_t) override {}
};
NoLog g_noLog;

bool IsError(LPARAM code) { return code >= kMoveErrorFirst && code <= kMoveErrorLast; }

}  // namespace

ReTransferRun::ReTransferRun(Parts parts)
    : m_parts(std::move(parts)),
      m_workerLog(std::make_shared<WorkerLog>(m_parts.record.pControl ? *m_parts.record.pControl
                                                                      : g_noLog)),
      m_stop(std::make_shared<StopSignal>()) {
    if (!m_parts.createThread) m_parts.createThread = WorkerThread::Create;
}

ReTransferRun::~ReTransferRun() {
    std::string& password = m_parts.password;
    ::explicit_bzero(password.data(), password.size());
    if (m_thread) {
        m_stop->Request();
        PostThreadMessage(m_thread->Id(), CMD_KM7T_ReTransFileStopCMD, 0, 0);
        if (m_thread->Wait(kStopWait) == WorkerThread::WaitResult::kTimeout) m_thread->Abandon();
        m_thread.reset();
    }
    m_workerLog->Detach();
}

ReTransferRun::Outcome ReTransferRun::Begin(HWND notify) {
    RecFileInfoRecord& record = m_parts.record;
    record.hWndNotify = notify;
    if (record.nSaveLocation == kSaveFtp && !IsServerAddressSet(record.szFtpIPAddress))
        return {StartResult::kNoServerAddress, {kReTransferNoServerLine}};

    ReTransferPlan plan = PlanReTransfer(m_parts.tempFolder, m_parts.filesInUse(),
                                         record.nSaveLocation);
    m_names = plan.names;
    ReTransferJob job{record, m_parts.tempFolder, std::move(plan.names)};
    std::unique_ptr<WorkerThread> thread = m_parts.createThread(
        ReTransferThread(std::move(job), m_parts.password, m_workerLog, m_stop, m_parts.mover));
    std::string& password = m_parts.password;
    ::explicit_bzero(password.data(), password.size());
    password.clear();
    if (!thread) return {StartResult::kCannotCreate, std::move(plan.leftOut)};
    if (!thread->Resume()) {
        thread->Abandon();
        return {StartResult::kCannotStart, std::move(plan.leftOut)};
    }
    m_thread = std::move(thread);
    return {StartResult::kStarted, std::move(plan.leftOut)};
}

bool ReTransferRun::RequestEnd() {
    return m_thread && PostThreadMessage(m_thread->Id(), CMD_KM7T_ReTransFileStopCMD, 0, 0);
}

void ReTransferRun::OnQuit() {
    if (m_thread) {
        if (m_thread->Wait(kReapWait) == WorkerThread::WaitResult::kTimeout) m_thread->Abandon();
        m_thread.reset();
    }
    m_parts.record.bIsReady = 1;
}

std::optional<ReTransferRun::Line> ReTransferRun::OnMoveStatus(WPARAM index, LPARAM code) {
    if (index >= m_names.size()) return std::nullopt;
    const char* status = nullptr;
    const char* what = nullptr;
    if (code == STAT_KM7T_MoveRecFieStart) {
        status = "ファイル転送中";
        what = "登録中：";
    } else if (code == STAT_KM7T_MoveRecFieQuit) {
        status = "ファイル転送完了";
        what = "登録しました：";
        m_anyDelivered = true;
    } else if (IsError(code)) {
        status = "ファイル転送エラー";
        what = "登録エラー：";
    } else {
        return std::nullopt;
    }
    const RecFileInfoRecord& r = m_parts.record;
    const std::string& name = m_names[index];
    std::string line = ReTransferLinePrefix(r.nSaveLocation) + std::string(what);
    if (r.nSaveLocation == kSaveLocal)
        line += r.szLocalPath + "/" + name;
    else
        line += r.szFtpFolder + name;
    return Line{status, std::move(line)};
}

}  // namespace km7t
