// The end of a recording: discarding, registration, and the commands with
// which the operator settles a recording that awaits registration.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "settings/RecordingFileNames.h"
#include "platform/Cp932.h"
#include "platform/RecorderMessages.h"
#include "shell/RecordingControl.h"

namespace km7t {

namespace fs = std::filesystem;

namespace {
constexpr const char* kNoFile = "対象の録音ファイルが存在しません。";
// The remark field holds at most this many CP932 bytes.
constexpr std::size_t kRemarkBytes = 64;

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}
}  // namespace

bool RecordingControl::DiscardUnwanted() {
    const std::string path = m_parts.capture.CapturePath();
    const std::uint32_t perSecond = m_parts.capture.BytesPerSecond();
    // The length as recorded, trailing silence included.
    const std::uint32_t seconds =
        perSecond == 0 ? 0 : m_parts.capture.RecordedDataLength() / perSecond;
    char text[600];
    if (Word(m_parts.block.UseMonitor) != 0 && Word(m_parts.block.NotRecord) != 0) {
        std::snprintf(text, sizeof text, "待機中：録音不要モード ファイルを破棄しました。%s",
                      path.c_str());
    } else if (static_cast<std::int64_t>(seconds) < Word(m_parts.block.RecTimesMin)) {
        std::snprintf(text, sizeof text, "待機中：過小録音(%d秒）ファイルを破棄しました。%s",
                      static_cast<int>(seconds), path.c_str());
    } else {
        return false;
    }
    std::error_code ec;
    fs::remove(path, ec);
    Log(text, 0);
    ResetRecordingState(RecordingPhase::Idle, text);
    return true;
}

int RecordingControl::RegisterRecFile() {
    Log("録音ファイル登録処理開始", 0);
    EnterPhase(RecordingPhase::Registering);
    m_remark = m_parts.view.Text(IDC_REMARK);

    // The closing line carries -1 only when registration stopped before the
    // hand-over; once the file went to the mover the steps are complete, and
    // a refused hand-over has already logged its own line and number.
    auto finish = [this](const std::string& status, int result, int logged) {
        ResetRecordingState(RecordingPhase::Idle, status);
        Log("録音ファイル登録処理終了", logged);
        return result;
    };

    const std::string capturePath = m_parts.capture.CapturePath();
    if (!FileExists(capturePath)) {
        m_parts.boxes.MessageBox(kNoFile, kCaption, MB_OK);
        Log(kNoFile, 0);
        return finish("待機中：対象の録音ファイルが存在しません。", -1, -1);
    }
    const std::string captureName = m_parts.capture.CaptureName();
    if (captureName.find(".wav") == std::string::npos) {
        constexpr const char* kText = "対象の録音ファイルのフォーマットが不正です。";
        m_parts.boxes.MessageBox(kText, kCaption, MB_OK);
        Log(kText, 0);
        return finish("待機中：対象の録音ファイルが不正です。", -1, -1);
    }

    const int mode = Word(m_parts.block.RecMode);
    const std::string finalName = FinalFileName(
        captureName, RemarkForMode(mode, GetBlockText(m_parts.block.RecFilePreRemark), m_remark));
    std::string tempFolder = GetBlockText(m_parts.block.szTempFolder);
    if (tempFolder.empty()) tempFolder = m_parts.paths.tempDir.string();
    const std::string tempPath = tempFolder + "/" + finalName;

    std::error_code ec;
    fs::rename(capturePath, tempPath, ec);
    if (ec) {
        // The recording keeps its capture name in the temporary folder,
        // where the re-transfer finds it; the window goes back to idle so
        // that the next call is recorded.
        const std::string text = "録音ファイルの名前を変更できませんでした。\r\n" + capturePath +
                                 "\r\n" + ec.message();
        m_parts.boxes.MessageBox(text, kCaption, MB_OK | MB_ICONEXCLAMATION);
        Log(text, -1);
        return finish("待機中：録音ファイルの名前を変更できませんでした。" + capturePath, -1, -1);
    }

    const std::string localPath = GetBlockText(m_parts.block.RecFileLocalPcFolder) + "/" + finalName;
    m_parts.capture.SetCapturePath(tempPath);
    SetBlockText(m_parts.block.szLocalDestination, localPath);
    SetBlockText(m_parts.block.szCurrentFileName, finalName);

    const std::string saving = Word(m_parts.block.SaveLocation) == 1
                                   ? "FTP:録音ファイル保存中 " + finalName
                                   : "ローカルPC：録音ファイル保存中 " + localPath;
    EnterPhase(RecordingPhase::Saving, saving);

    const int queued = m_parts.startMoveRecFile(tempPath, localPath, finalName, m_parts.settings());
    if (queued == 0) return finish("待機中", 0, 0);
    return finish("待機中：音声ファイルの保存に失敗しました。" + tempPath + localPath + " ", -1, 0);
}

std::string RecordingControl::CaptureFileInUse() const {
    // A capture thread (also one that hangs), a start or a stop under way,
    // a file awaiting 登録 or 破棄: the file is the recording's until it is
    // registered, discarded or deleted as too short.
    if (!m_thread && !CaptureFileHeld(phase())) return {};
    return m_parts.capture.CapturePath();
}

void RecordingControl::OnRegisterButton() {
    m_forcedRegistration = false;
    RegisterRecFile();
}

void RecordingControl::OnDiscardButton() {
    const std::string path = m_parts.capture.CapturePath();
    std::string result;
    if (FileExists(path)) {
        std::error_code ec;
        fs::remove(path, ec);
        Log("音声ファイルを破棄しました。" + path + " ", 0);
        result = "待機中：音声ファイルを破棄しました。" + path + " ";
    } else {
        m_parts.boxes.MessageBox(kNoFile, kCaption, MB_OK);
        Log(kNoFile, 0);
        result = "待機中：対象の録音ファイルが存在しません。";
    }
    // Either way nothing waits any more: a later forced registration must
    // not look for the file again.
    ResetRecordingState(RecordingPhase::Idle, result);
}

void RecordingControl::OnRemarkChanged() {
    std::string text = m_parts.view.Text(IDC_REMARK);
    const std::string cut = CutToCp932Bytes(text, kRemarkBytes);
    if (cut != text) {
        text = cut;
        m_parts.view.SetText(IDC_REMARK, text);
    }
    // Putting the text back is itself a change, so each refused character
    // is taken out in turn with its own message.
    while (auto filtered = CheckFileNameChars(text)) {
        text = *filtered;
        m_parts.view.SetText(IDC_REMARK, text);
        m_parts.boxes.MessageBox("不正な文字です\n", kCaption, MB_OK);
    }
    m_remark = text;
}

}  // namespace km7t
