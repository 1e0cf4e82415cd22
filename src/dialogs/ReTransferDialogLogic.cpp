#include "ReTransferDialogLogic.h"

#include <string.h>

#include <utility>

namespace km7t {

namespace {

ReTransferRun::Parts RunParts(ReTransferDialogLogic::Parts& parts) {
    ReTransferRun::Parts run{std::move(parts.tempFolder), std::move(parts.record), parts.password,
                             std::move(parts.filesInUse), std::move(parts.createThread),
                             std::move(parts.mover)};
    // The run keeps the one copy until its thread has it.
    ::explicit_bzero(parts.password.data(), parts.password.size());
    parts.password.clear();
    return run;
}

}  // namespace

ReTransferDialogLogic::ReTransferDialogLogic(ReTransferView& view, Parts parts)
    : m_view(view),
      m_parts(std::move(parts)),
      m_run(RunParts(m_parts)),
      m_window(CurrentThreadId(), [this](const Message& msg) { return OnMessage(msg); }) {}

ReTransferDialogLogic::~ReTransferDialogLogic() {
    m_parts.timers.KillTimer(m_window.hwnd(), kReTransferStartTimerId);
}

void ReTransferDialogLogic::OnInitDialog() {
    m_view.Enable(IDC_RETRANSFER_OK, false);
    m_okEnabled = false;
    m_parts.timers.SetTimer(m_window.hwnd(), kReTransferStartTimerId,
                            kReTransferStartMilliseconds);
}

LRESULT ReTransferDialogLogic::OnMessage(const Message& msg) {
    if (msg.message == WM_TIMER && msg.wParam == kReTransferStartTimerId)
        OnStartTick();
    else if (msg.message == WM_KM7T_RETRANSFER_STATUS)
        OnRunStatus(msg.lParam);
    else if (msg.message == WM_KM7T_MOVE_STATUS)
        OnMoveStatus(msg.wParam, msg.lParam);
    return 0;
}

void ReTransferDialogLogic::OnStartTick() {
    m_parts.timers.KillTimer(m_window.hwnd(), kReTransferStartTimerId);
    const ReTransferRun::Outcome outcome = m_run.Begin(m_window.hwnd());
    for (const std::string& line : outcome.lines) m_view.AddLine(line);
    switch (outcome.result) {
    case ReTransferRun::StartResult::kStarted:
        SetStatus("録音ファイル移動中");
        if (m_parts.runChanged) m_parts.runChanged(true, false);
        return;
    case ReTransferRun::StartResult::kNoServerAddress:
        SetStatus("再転送処理終了");
        break;
    case ReTransferRun::StartResult::kCannotCreate:
        m_parts.boxes.MessageBox(kReTransferCreateFailedText, kCaption, MB_OK);
        break;
    case ReTransferRun::StartResult::kCannotStart:
        m_parts.boxes.MessageBox(kReTransferStartFailedText, kCaption, MB_OK);
        break;
    }
    // No run: only closing the window is left.
    m_okEnabled = true;
    m_view.Enable(IDC_RETRANSFER_OK, true);
}

void ReTransferDialogLogic::OnRunStatus(LPARAM code) {
    if (code == STAT_KM7T_ReTransFileStart) {
        m_busy = true;
        SetStatus("再転送処理開始");
    } else if (code == STAT_KM7T_ReTransFileQuit) {
        Ended();
    }
}

void ReTransferDialogLogic::OnMoveStatus(WPARAM index, LPARAM code) {
    const std::optional<ReTransferRun::Line> line = m_run.OnMoveStatus(index, code);
    if (!line) return;
    // A status that arrives after the run was reaped only adds its line.
    if (m_run.Running()) SetStatus(line->status);
    m_view.AddLine(line->line);
}

void ReTransferDialogLogic::Ended() {
    m_run.OnQuit();
    SetStatus("再転送処理終了");
    m_okEnabled = true;
    m_view.Enable(IDC_RETRANSFER_OK, true);
    m_view.Enable(IDC_RETRANSFER_CANCEL, false);
    const bool wasBusy = std::exchange(m_busy, false);
    if (wasBusy && m_parts.runChanged) m_parts.runChanged(false, m_run.AnyDelivered());
}

void ReTransferDialogLogic::OnOK() {
    if (m_okEnabled) m_view.EndDialog(IDOK);
}

void ReTransferDialogLogic::OnCancel() {
    if (!m_busy || m_ending) return;
    const int answer =
        m_parts.boxes.MessageBox(kReTransferAskText, kCaption, MB_YESNO | MB_ICONQUESTION);
    // The run may have ended while the question was open.
    if (answer != IDYES || !m_busy || m_ending) return;
    m_ending = true;
    m_view.Enable(IDC_RETRANSFER_CANCEL, false);
    SetStatus("キャンセル処理中");
    m_run.RequestEnd();
}

}  // namespace km7t
