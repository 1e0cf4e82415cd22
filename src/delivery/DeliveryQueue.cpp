/*
 * Delivers recordings in the background, one worker thread per recording, and follows each one
 * until its thread is gone. Records and threads sit in two vectors that share a slot index;
 * StartMoveRecFile fills a slot and the worker's status messages bring that index back as wParam.
 * On a final message OnMoveRecFileStatus has EndMoverThread ask the thread to quit and wait for
 * it, with ForceTermination as the last resort. A slot becomes reusable only after its thread has
 * really ended. The destructor cuts short what is still under way and lets go of threads that do
 * not end in time.
 */
#include "DeliveryQueue.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "delivery/CKM7TMoveRecFile.h"
#include "delivery/FtpSessionText.h"

namespace km7t {

namespace {

using namespace std::chrono_literals;

constexpr unsigned kWarningBox = MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST;
constexpr std::chrono::milliseconds kPollInterval = 200ms;
constexpr int kPollsBeforeLongWait = 6;  // checks while the counter is 6 or less
constexpr std::chrono::milliseconds kLongWait = 5000ms;

std::string IndexText(std::size_t index) { return std::to_string(index); }

// Each delivery gets its own worker, whose destructor wipes the password copy that SetRecord made.
int DefaultMoveRecFile(const RecFileInfoRecord& record) {
    CKM7TMoveRecFile worker;
    worker.SetRecord(record);
    return worker.MoveRecFile();
}

}  // namespace

DeliveryQueue::DeliveryQueue(Parts parts)
    : m_parts(std::move(parts)),
      m_workerLog(std::make_shared<WorkerLog>(m_parts.log)),
      m_stop(std::make_shared<StopSignal>()) {
    // These two hooks get defaults and are then called without a test; the other callbacks in
    // m_parts may stay empty and are tested at each use.
    if (!m_parts.moveRecFile) m_parts.moveRecFile = DefaultMoveRecFile;
    if (!m_parts.createThread) m_parts.createThread = WorkerThread::Create;
}

DeliveryQueue::~DeliveryQueue() {
    // The recorder is ending: a delivery under way stops rather than
    // finishes, and its file stays in the temporary folder. The log stays
    // attached meanwhile, so the threads can say so.
    m_stop->Request();
    // All threads are told to quit before the first wait, so they wind down side by side and not
    // one after the other.
    for (auto& thread : m_threads)
        if (thread && !thread->Abandoned()) PostThreadMessage(thread->Id(), WM_QUIT, 0, 0);
    // A thread waiting for its quit message ends at once, an upload within
    // its tidying up. The threads share the grace: once a wait ran out,
    // the rest are only looked at.
    std::chrono::milliseconds left = kShutdownGrace;
    for (auto& thread : m_threads) {
        if (!thread || thread->Abandoned()) continue;
        const auto start = std::chrono::steady_clock::now();
        if (m_parts.sleeper.WaitThread(*thread, left) == WorkerThread::WaitResult::kTimeout) {
            thread->Abandon();
            left = 0ms;
        } else {
            // The min keeps the rest from going negative: with 1000 ms left, a wait of 300 ms
            // leaves 700, and one measured at 1200 ms leaves 0.
            left -= std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start));
        }
        thread.reset();
    }
    // An abandoned thread may outlive the queue and still write through the shared WorkerLog, so
    // the log is detached from it once the waiting is over.
    m_workerLog->Detach();
}

void DeliveryQueue::Log(const std::string& text, std::int32_t number) {
    m_parts.log.WriteLog(text, number);
}

void DeliveryQueue::Show(const std::string& text) {
    if (m_parts.showSaveInfo) m_parts.showSaveInfo(text);
    Log(text, 0);
}

// The log line is written only after MessageBox has returned.
void DeliveryQueue::Fail(const std::string& text) {
    m_parts.boxes.MessageBox(text, kCaption, MB_OK);
    Log(text, -1);
}

bool DeliveryQueue::AnyBusy() const {
    for (const auto& record : m_vecRecFileInfo)
        if (record.bIsReady == 0) return true;
    return false;
}

// Uses the same test as AnyBusy, so the file of an abandoned thread, which may still be reading
// it, stays in the list.
std::vector<std::string> DeliveryQueue::HeldFiles() const {
    std::vector<std::string> files;
    for (const auto& record : m_vecRecFileInfo)
        if (record.bIsReady == 0) files.push_back(record.szTempPath);
    return files;
}

int DeliveryQueue::StartMoveRecFile(const std::string& tempPath, const std::string& localPath,
                                    const std::string& fileName, const SettingValues& settings,
                                    HWND notify) {
    // An index is only meaningful while both vectors have the same length, since slot i of one
    // belongs to slot i of the other.
    if (m_vecRecFileInfo.size() != m_threads.size()) {
        Fail("録音ファイル移動モニタースレッドで、データリスト数に矛盾が発生しました。\r\n"
             "アプリを再起動してください。");
        return -1;
    }

    RecFileInfoRecord record = MakeRecFileInfoRecord(tempPath, localPath, fileName, settings,
                                                     notify, m_workerLog.get());
    // The record holds plain pointers to the log and the stop signal and owns neither; shared
    // ownership of both is handed to DeliveryProcedure beside it.
    record.pStop = m_stop.get();

    // The size stands for "no free slot". With bIsReady values 0, 1, 1 slot 1 is overwritten; with
    // 0, 0 the slot stays 2 and the record is appended.
    std::size_t slot = m_vecRecFileInfo.size();
    for (std::size_t i = 0; i < m_vecRecFileInfo.size(); ++i) {
        if (m_vecRecFileInfo[i].bIsReady == 1) {
            slot = i;
            break;
        }
    }
    // Must be set before the record is copied for the thread, because the worker puts this number
    // into its messages.
    record.nIndex = static_cast<std::int32_t>(slot);
    const bool appended = slot == m_vecRecFileInfo.size();
    if (appended) {
        m_vecRecFileInfo.push_back(record);
    } else {
        Log("使用可能インデックスに上書き m_vecRecFileInfo[Index " + IndexText(slot) + "]", 0);
        m_vecRecFileInfo[slot] = record;
    }

    // Only the thread's copy carries the password. After the delivery the
    // thread waits for its quit message, dropping any other.
    std::unique_ptr<WorkerThread> thread = m_parts.createThread(DeliveryProcedure(
        record, settings.FtpPassword, m_workerLog, m_stop, m_parts.moveRecFile,
        [] {
            Message msg;
            while (GetMessage(msg) != GetMessageResult::kQuit) {
            }
        },
        kMoverThreadExitCode));
    if (!thread) {
        Fail("録音ファイル移動モニタースレッドの作成に失敗しました。");
        return -1;
    }
    Log("登録スレッド開始", 0);
    if (!thread->Resume()) {
        // Not joined: a thread that is not suspended may already be waiting
        // for a quit message nobody sends.
        thread->Abandon();
        Fail("録音ファイル移動モニタースレッドの起動に失敗しました。");
        return -1;
    }
    // A reused slot holds no thread at this point: EndMoverThread emptied it before bIsReady
    // became 1.
    if (appended)
        m_threads.push_back(std::move(thread));
    else
        m_threads[slot] = std::move(thread);
    if (m_parts.showStatus) m_parts.showStatus("録音ファイル移動中");
    return 0;
}

std::string DeliveryQueue::TargetText(const RecFileInfoRecord& record) const {
    if (record.nSaveLocation == kSaveLocal) return record.szLocalPath;
    return ftp::ShownFtpPath(record.szFtpFolder, record.szFileName);
}

void DeliveryQueue::OnMoveRecFileStatus(WPARAM wParam, LPARAM code) {
    // WPARAM is unsigned, so a negative index cast to it is huge and is dropped here as well.
    if (wParam >= m_vecRecFileInfo.size()) return;
    const std::size_t index = wParam;
    const std::string indexText = IndexText(index);
    const bool local = m_vecRecFileInfo[index].nSaveLocation == kSaveLocal;
    const std::string target = TargetText(m_vecRecFileInfo[index]);

    if (code == STAT_KM7T_MoveRecFieStart) {
        Log("(親) 録音ファイル移動スレッドメッセージ受信：処理開始 Index = " + indexText +
                " :STAT_KM7T_MoveRecFieStart",
            0);
        Show(local ? "(親) Local：登録中：" + target : "FTP：登録中：" + target);
        return;
    }
    if (code == STAT_KM7T_MoveRecFieStop) {
        Log("録音ファイル移動処理停止", 0);
        return;
    }
    const bool error = code >= kMoveErrorFirst && code <= kMoveErrorLast;
    // Quit and the error codes are final and lead to the thread being ended; an unknown code
    // leaves thread and slot as they are.
    if (code != STAT_KM7T_MoveRecFieQuit && !error) return;

    if (error) {
        Log("録音ファイル移動スレッドメッセージ受信：移動エラー Index = " + indexText +
                " :STAT_KM7T_MoveRecFieErr0 ErrCode = " + std::to_string(code),
            0);
        Show((local ? "Local：登録エラー。" : "FTP：登録エラー。") + target);
    } else {
        Log("録音ファイル移動スレッドメッセージ受信：処理終了 Index = " + indexText +
                " :STAT_KM7T_MoveRecFieQuit",
            0);
        Show((local ? "Local：登録しました。" : "FTP：登録しました。") + target);
    }

    const EndResult ended = EndMoverThread(index);
    // The application is about to end: the slot stays taken and moverEnded is not called.
    if (ended == EndResult::kForcedAbort) return;
    Log("録音ファイル移動スレッド終了 Index = " + indexText, 0);
    // An abandoned thread may still be running: its slot is never reused.
    if (ended == EndResult::kForcedContinue) return;
    // Set only now, since StartMoveRecFile may take the slot as soon as it reads 1. moverEnded
    // comes last, so a callback that asks AnyBusy finds this slot already free.
    m_vecRecFileInfo[index].bIsReady = 1;
    Log("m_vecRecFileInfo[Index " + indexText + "].bIsReady", 0);
    if (error) Log("録音ファイル移動スレッド終了 Index = " + indexText, 0);
    if (m_parts.moverEnded) m_parts.moverEnded(!error);
}

DeliveryQueue::EndResult DeliveryQueue::EndMoverThread(std::size_t index) {
    WorkerThread* thread = index < m_threads.size() ? m_threads[index].get() : nullptr;
    if (thread == nullptr) return EndResult::kEnded;  // already reaped

    PostThreadMessage(thread->Id(), WM_QUIT, 0, 0);
    int counter = 0;
    // The counter runs from 0 to 6, which gives seven sleeps of 200 ms, about 1.4 s. Then WM_QUIT
    // is posted again and one wait of up to 5 s follows, so a thread is given up after roughly 6.4
    // s. The long wait happens once, as each way out of it leaves the loop.
    while (thread->ExitCode() == STILL_ACTIVE) {
        if (counter <= kPollsBeforeLongWait) {
            m_parts.sleeper.Sleep(kPollInterval);
            ++counter;
            continue;
        }
        PostThreadMessage(thread->Id(), WM_QUIT, 0, 0);
        if (m_parts.sleeper.WaitThread(*thread, kLongWait) == WorkerThread::WaitResult::kSignalled)
            break;
        const EndResult forced = ForceTermination(index);
        if (forced == EndResult::kForcedAbort) return forced;
        break;  // forced registration: reaped below like an ended thread
    }
    // Read before the reset, which destroys the object the pointer refers to.
    const bool abandoned = thread->Abandoned();
    m_threads[index].reset();
    m_parts.sleeper.Sleep(kPollInterval);
    return abandoned ? EndResult::kForcedContinue : EndResult::kEnded;
}

// Needs a thread in the slot, which EndMoverThread has checked. The object stays in m_threads, so
// the caller's pointer is still valid afterwards.
DeliveryQueue::EndResult DeliveryQueue::ForceTermination(std::size_t index) {
    Log("登録スレッドを強制終了しました。", 0);
    // The thread is left alone; the object lets go of it for good.
    m_threads[index]->Abandon();
    if (m_parts.raiseWindow) m_parts.raiseWindow();
    const std::string tempFolder =
        std::filesystem::path(m_vecRecFileInfo[index].szTempPath).parent_path().string();

    // Without the callback, or when it returns false, the ending path below is taken.
    if (m_parts.forcedRegistration && m_parts.forcedRegistration()) {
        if (m_parts.setRegistrationFailed) m_parts.setRegistrationFailed();
        m_parts.boxes.MessageBox("登録エラー\r\n１つ前の録音ファイルは" + tempFolder +
                                     "に保存されます。\r\n録音は開始します。"
                                     "OKボタンを押下しますとメッセージが閉じます。",
                                 kCaption, kWarningBox);
        return EndResult::kForcedContinue;
    }
    if (m_parts.setRecordingState) m_parts.setRecordingState(3);
    if (m_parts.setAutoRecordingAllowed) m_parts.setAutoRecordingAllowed(0);
    m_parts.boxes.MessageBox("登録エラー\r\n録音ファイルは" + tempFolder +
                                 "に保存されます。\r\nOKボタンを押下しますとAPが終了します。\r\n"
                                 "その後、KM - 7Tを抜き差し後、APを起動してください。",
                             kCaption, kWarningBox);
    // Posted after the box has returned, because its text says that the application ends once OK
    // is pressed.
    PostMessage(m_vecRecFileInfo[index].hWndNotify, WM_KM7T_EVENT, 0,
                EVT_KM7T_DevAbort);
    return EndResult::kForcedAbort;
}

}  // namespace km7t
