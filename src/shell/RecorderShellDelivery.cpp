// The main window's delivery: the queue that delivers each registered
// recording, and the re-delivery of the recordings that wait in the
// temporary folder, wired to each other, to recording control and to the
// window. Both run on the UI thread; their workers report by posted messages.
#include "shell/RecorderShell.h"

#include "delivery/LocalFileCopy.h"

namespace km7t {

void RecorderShell::CreateDeliveryQueue() {
    m_delivery = std::make_unique<DeliveryQueue>(DeliveryQueue::Parts{
        .boxes = m_parts.boxes,
        .log = *m_control,
        .sleeper = m_parts.control.sleeper,
        .showStatus = [this](std::string_view text) { m_parts.view.SetText(IDC_STATUS, text); },
        .showSaveInfo = [this](std::string_view text) { m_parts.view.SetText(IDC_SAVE_INFO, text); },
        .raiseWindow = [this] { m_parts.view.RaiseToTop(); },
        .forcedRegistration = [this] { return m_recording && m_recording->forcedRegistration(); },
        .setRegistrationFailed =
            [this] {
                if (m_recording) m_recording->setRegistrationFailed();
            },
        .setRecordingState =
            [this](int state) {
                if (m_control && m_control->block()) StoreWord(Block().nRecordingState, state);
            },
        .setAutoRecordingAllowed =
            [this](int allowed) {
                if (m_control) m_control->setAutoRecordingAllowed(allowed);
            },
        // A success says the destination takes recordings again; a failure
        // leaves one more waiting.
        .moverEnded =
            [this](bool delivered) {
                if (m_retransfer) m_retransfer->OnMoverEnded(delivered);
            },
    });
}

void RecorderShell::CreateRetransfer() {
    CKM7Tcontrol* control = m_control.get();
    m_retransfer = std::make_unique<AutoRetransfer>(AutoRetransfer::Parts{
        .log = *control,
        .timers = m_parts.timers,
        .tempFolder = control->paths().tempDir,
        .settings = [control]() -> const SettingValues& { return control->settings(); },
        .filesInUse =
            [this] {
                FilesInUse inUse;
                if (m_recording) inUse.capturePath = m_recording->CaptureFileInUse();
                if (m_delivery) {
                    inUse.heldPaths = m_delivery->HeldFiles();
                    inUse.moverRunning = m_delivery->AnyBusy();
                }
                // The operator's re-transfer delivers the same files.
                inUse.moverRunning = inUse.moverRunning || m_manualReTransfer;
                return inUse;
            },
        .showSaveInfo = [this](std::string_view text) { m_parts.view.SetText(IDC_SAVE_INFO, text); },
    });
}

FilesInUse RecorderShell::FilesInUseForReTransfer() const {
    FilesInUse inUse;
    if (m_recording) inUse.capturePath = m_recording->CaptureFileInUse();
    if (m_delivery) inUse.heldPaths = m_delivery->HeldFiles();
    if (m_retransfer && !m_retransfer->CurrentFile().empty())
        inUse.heldPaths.push_back(m_retransfer->CurrentFile().string());
    // A mover of the queue delivers other files: the operator's run goes on
    // beside it.
    return inUse;
}

void RecorderShell::OnManualReTransfer(bool running, bool delivered) {
    m_manualReTransfer = running;
    if (!running && m_retransfer) m_retransfer->OnManualRunEnded(delivered);
}

void RecorderShell::GiveFtpClientServerSettings() {
    if (!m_ftpClient || !m_control) return;
    const SettingValues& settings = m_control->settings();
    // What the uploads use: the same encryption, certificates and time-out.
    m_ftpClient->SetServerInfo(settings.FtpIPAddress, settings.FtpUserName, settings.FtpPassword,
                               static_cast<std::uint16_t>(settings.FtpPort),
                               settings.FtpPassive != 0 ? 1 : 0, settings.FtpFolder);
    m_ftpClient->SetFtps(settings.FtpsMode, settings.FtpCaFile);
    m_ftpClient->SetTimeOut(settings.FtpTimeOut);
}

void RecorderShell::RemoveLeftoverCopies(const std::string& folder) {
    // Before this run's first delivery: no copy of this process runs yet,
    // and one of another process is left alone (it holds its file).
    for (const LeftoverCopy& copy : km7t::RemoveLeftoverCopies(folder))
        Log(LeftoverCopyLogText(copy), LeftoverCopyLogNumber(copy));
}

}  // namespace km7t
