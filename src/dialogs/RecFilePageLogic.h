#pragma once
// The recording-file page of the settings sheet (tab "録音ファイル保存情報設定"):
// where recordings go (a local folder or an FTP server), the FTP account and
// its test, what may be discarded, the disk-space alarm, the pre-registered
// remark and the re-transfer of the recordings waiting in the temporary
// folder. It fills the controls from the page's copy of the settings, and
// the sheet's OK stores them, writes the file part of the INI file and
// publishes it; Cancel stores nothing.
//
// The account test and the server folder go through a CKM7TFtpClient of the
// page's own, which lives from OnInitDialog to the sheet's OK or Cancel and
// speaks as uploads do (FtpsMode, FtpCaFile, FtpTimeOut).
//
// Thread: the UI thread only. The account test and the server folder wait
// for the server, FtpTimeOut at most per call.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "delivery/CKM7TFtpClient.h"
#include "delivery/RecFileInfoRecord.h"
#include "delivery/WaitingFiles.h"
#include "dialogs/IFolderChooser.h"
#include "dialogs/RecFilePageView.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "settings/SettingValues.h"

namespace km7t {

inline constexpr const char* kLocalFolderChooserTitle = "録音ファイル保存フォルダー選択";
inline constexpr const char* kFtpConnectedText = "FTPサーバーに接続しました。";
inline constexpr const char* kFtpFolderChangedText = "指定された保存フォルダへ移動しました。\r\n";
inline constexpr const char* kFtpFolderFailedText =
    "指定された保存フォルダへ移動に失敗しました。\r\n保存先フォルダを確認してください。\r\n";
inline constexpr const char* kRemarkRefusedText = "不正な文字です\n";
// Stands for the password in the log, whatever its length.
inline constexpr const char* kPasswordMask = "********";
inline constexpr const char* kLeftFilesFormat = "残ファイル数 %d";
inline constexpr std::size_t kRemarkMaxBytes = 64;

// The INI file and the live settings as the page reaches them. The opener
// implements it over the control object (CKM7Tcontrol::IniSettings and
// PublishSettings); see ControlSettingsStore.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    // write 1: writes the keys of `part` from `values` to the INI file.
    virtual void IniSettings(int write, SettingValues& values, int part) = 0;
    // direction 1: `values` become the live settings and `part` goes into
    // the shared block.
    virtual void PublishSettings(int direction, SettingValues& values, int part) = 0;
};

// ISettingsStore over an object with the control object's two calls.
template <class Control>
class ControlSettingsStore final : public ISettingsStore {
public:
    explicit ControlSettingsStore(Control& control) : m_control(control) {}
    void IniSettings(int write, SettingValues& values, int part) override {
        m_control.IniSettings(write, values, part);
    }
    void PublishSettings(int direction, SettingValues& values, int part) override {
        m_control.PublishSettings(direction, values, part);
    }

private:
    Control& m_control;
};

// What the re-transfer dialog is given by the page; the function that runs
// the dialog adds its message boxes and timers (ReTransferDialogLogic::Parts).
struct ReTransferRequest {
    std::filesystem::path tempFolder;
    // The template of the run's records, from the page's unsaved values.
    RecFileInfoRecord record;
    std::string password;
    std::function<FilesInUse()> filesInUse;
    std::function<void(bool running, bool anyDelivered)> runChanged;
};

// The port text after one edit: a number above 65535 becomes "65535", and
// a text of more than 5 characters starting with "0" loses that "0". Other
// texts are returned as they are.
std::string CorrectPortText(std::string_view text);
// A dotted IPv4 address from the INI file: four decimal numbers separated
// by "."; missing or unreadable numbers are 0, numbers above 255 are 255.
std::array<int, 4> ParseIpAddress(std::string_view text);
std::string FormatIpAddress(const std::array<int, 4>& octets);

class RecFilePageLogic {
public:
    struct Parts {
        // The control object's daily log.
        ILogSink& log;
        ISettingsStore& store;
        // The page's copy of the settings: filled from, and stored into on
        // OK. Every other value of it is published along with the file part,
        // so the sheet gives both of its pages the same copy.
        SettingValues& settings;
        // FtpTimeOut of the live settings.
        std::int32_t ftpTimeOut;
        // The temporary folder whose recordings wait for delivery.
        std::filesystem::path tempFolder;
        IMessageBoxService& boxes;
        // The local folder's chooser (1045).
        IFolderChooser& folders;
        // Shows the server folder dialog modally (FtpFolderDialogFunction).
        CKM7TFtpClient::FolderDialog showFtpFolderDialog;
        // Runs the re-transfer dialog modally and returns once it is closed.
        std::function<void(ReTransferRequest)> runReTransferDialog;
        // For the re-transfer: what the recorder holds now, and its start
        // and end (RecorderShell::FilesInUseForReTransfer, OnManualReTransfer).
        std::function<FilesInUse()> filesInUse;
        std::function<void(bool running, bool anyDelivered)> reTransferChanged;
    };

    RecFilePageLogic(Parts parts, RecFilePageView& view);
    ~RecFilePageLogic();
    RecFilePageLogic(const RecFilePageLogic&) = delete;
    RecFilePageLogic& operator=(const RecFilePageLogic&) = delete;

    // The sheet's calls (ISettingsPage).
    void OnInitDialog();
    void OnOK();
    void OnCancel();

    // 1045: the local folder's chooser.
    void OnChooseLocalFolder();
    // 1063: tests the account and the folder on the server.
    void OnConnectionTest();
    // 1065.
    void OnDisconnect();
    // 1060: the server folder dialog on the test connection.
    void OnChooseFtpFolder();
    // 1114: the re-transfer dialog.
    void OnReTransfer();
    // 1104 changed (typed, pasted or set).
    void OnRemarkChanged();

    const SettingValues& settings() const { return m_parts.settings; }
    // The page's session; null before OnInitDialog and after OK or Cancel.
    CKM7TFtpClient* ftpClient() const { return m_ftp.get(); }

private:
    void GiveServerInfo();
    void ShowLeftFiles();
    void Log(std::string_view text, std::int32_t number) { m_parts.log.WriteLog(text, number); }
    // A line of the account test's log, the password masked.
    std::string ConnectionLine(const char* what) const;

    Parts m_parts;
    RecFilePageView& m_view;
    std::unique_ptr<CKM7TFtpClient> m_ftp;
    bool m_filteringRemark = false;
};

}  // namespace km7t
