#include "dialogs/RecFilePageLogic.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "delivery/ReTransferPlan.h"
#include "platform/Cp932.h"
#include "settings/RecordingFileNames.h"

namespace km7t {
namespace {

constexpr int kMaxPort = 65535;

std::string Format(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string CorrectPortText(std::string_view text) {
    std::string out(text);
    if (out.size() > 5 && out.front() == '0') out.erase(0, 1);
    if (!out.empty() && std::all_of(out.begin(), out.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Any run of digits longer than the port's five is above 65535.
        unsigned long value = 0;
        const auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), value);
        if (ec != std::errc() || value > kMaxPort) out = std::to_string(kMaxPort);
    }
    return out;
}

std::array<int, 4> ParseIpAddress(std::string_view text) {
    std::array<int, 4> octets{};
    std::size_t pos = 0;
    for (int& octet : octets) {
        if (pos > text.size()) break;
        const std::size_t dot = std::min(text.find('.', pos), text.size());
        const std::string_view field = text.substr(pos, dot - pos);
        long value = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec == std::errc::result_out_of_range) value = 255;
        else if (ec != std::errc()) value = 0;
        octet = static_cast<int>(std::clamp(value, 0L, 255L));
        pos = dot + 1;
    }
    return octets;
}

std::string FormatIpAddress(const std::array<int, 4>& octets) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

RecFilePageLogic::RecFilePageLogic(Parts parts, RecFilePageView& view)
    : m_parts(std::move(parts)), m_view(view) {}

RecFilePageLogic::~RecFilePageLogic() = default;

void RecFilePageLogic::OnInitDialog() {
    const SettingValues& s = m_parts.settings;
    m_view.SetCheck(IDC_RECFILE_LOCAL, s.SaveLocation == kSaveLocal);
    m_view.SetCheck(IDC_RECFILE_FTP, s.SaveLocation == kSaveFtp);
    m_view.SetText(IDC_RECFILE_LOCAL_FOLDER, s.RecFileLocalPcFolder);
    m_view.SetText(IDC_RECFILE_FTP_ADDRESS, FormatIpAddress(ParseIpAddress(s.FtpIPAddress)));
    m_view.SetText(IDC_RECFILE_FTP_USER, s.FtpUserName);
    m_view.SetText(IDC_RECFILE_FTP_PASSWORD, s.FtpPassword);
    m_view.SetPort(std::clamp(s.FtpPort, 0, kMaxPort));
    m_view.SetCheck(IDC_RECFILE_FTP_PASSIVE, s.FtpPassive != 0);
    m_view.SetCurSel(IDC_RECFILE_FTP_TLS, s.FtpsMode);
    m_view.SetText(IDC_RECFILE_FTP_FOLDER, s.FtpFolder);
    m_view.SetCheck(IDC_RECFILE_KEEP, s.RecFileDestruction == 0);
    m_view.SetCheck(IDC_RECFILE_DISCARD, s.RecFileDestruction == 1);
    m_view.SetCurSel(IDC_RECFILE_DISK_ALARM, s.RecAlarmDiskSpace);
    m_view.SetText(IDC_RECFILE_REMARK, s.RecFilePreRemark);

    m_view.Enable(IDC_RECFILE_FTP_CONNECT, true);
    m_view.Enable(IDC_RECFILE_FTP_DISCONNECT, false);
    m_view.Enable(IDC_RECFILE_CHOOSE_FTP, false);

    m_ftp = std::make_unique<CKM7TFtpClient>(
        CKM7TFtpClient::Parts{m_parts.boxes, m_parts.showFtpFolderDialog});
    GiveServerInfo();
    m_ftp->SetFtps(s.FtpsMode, s.FtpCaFile);
    m_ftp->SetTimeOut(m_parts.ftpTimeOut);

    ShowLeftFiles();
}

void RecFilePageLogic::OnOK() {
    SettingValues& s = m_parts.settings;
    s.SaveLocation = m_view.Checked(IDC_RECFILE_FTP) ? kSaveFtp : kSaveLocal;
    s.RecFileLocalPcFolder = m_view.Text(IDC_RECFILE_LOCAL_FOLDER);
    s.RecFileDestruction = m_view.Checked(IDC_RECFILE_DISCARD) ? 1 : 0;
    s.RecFilePreRemark = m_view.Text(IDC_RECFILE_REMARK);
    // A value the list does not hold (a hand-edited file) shows nothing
    // selected and stays as it was.
    if (const int alarm = m_view.CurSel(IDC_RECFILE_DISK_ALARM); alarm >= 0)
        s.RecAlarmDiskSpace = alarm;
    s.FtpIPAddress = FormatIpAddress(ParseIpAddress(m_view.Text(IDC_RECFILE_FTP_ADDRESS)));
    s.FtpUserName = m_view.Text(IDC_RECFILE_FTP_USER);
    s.FtpPassword = m_view.Text(IDC_RECFILE_FTP_PASSWORD);
    s.FtpFolder = m_view.Text(IDC_RECFILE_FTP_FOLDER);
    s.FtpPort = m_view.Port();
    s.FtpPassive = m_view.Checked(IDC_RECFILE_FTP_PASSIVE) ? 1 : 0;
    if (const int mode = m_view.CurSel(IDC_RECFILE_FTP_TLS); mode >= 0) s.FtpsMode = mode;

    m_parts.store.IniSettings(1, s, kFilePart);
    m_parts.store.PublishSettings(1, s, kFilePart);
    m_ftp.reset();
}

void RecFilePageLogic::OnCancel() {
    if (m_ftp) {
        m_ftp->CloseFtpConnection();
        m_ftp->CloseInternetSession();
    }
    m_ftp.reset();
}

void RecFilePageLogic::OnChooseLocalFolder() {
    const std::string current = m_view.Text(IDC_RECFILE_LOCAL_FOLDER);
    if (auto folder = m_parts.folders.ChooseFolder(kLocalFolderChooserTitle, current))
        m_view.SetText(IDC_RECFILE_LOCAL_FOLDER, *folder);
}

void RecFilePageLogic::GiveServerInfo() {
    const int port = std::clamp(m_view.Port(), 0, kMaxPort);
    m_ftp->SetServerInfo(FormatIpAddress(ParseIpAddress(m_view.Text(IDC_RECFILE_FTP_ADDRESS))),
                         m_view.Text(IDC_RECFILE_FTP_USER), m_view.Text(IDC_RECFILE_FTP_PASSWORD),
                         static_cast<std::uint16_t>(port),
                         m_view.Checked(IDC_RECFILE_FTP_PASSIVE) ? 1 : 0,
                         m_view.Text(IDC_RECFILE_FTP_FOLDER));
}

std::string RecFilePageLogic::ConnectionLine(const char* what) const {
    // The password stands masked, with no hint of its length.
    return std::string(what) + " IP:" +
           FormatIpAddress(ParseIpAddress(m_view.Text(IDC_RECFILE_FTP_ADDRESS))) +
           ", User:" + m_view.Text(IDC_RECFILE_FTP_USER) + ", Pass:" + kPasswordMask +
           ", Dir:" + m_view.Text(IDC_RECFILE_FTP_FOLDER);
}

void RecFilePageLogic::OnConnectionTest() {
    if (!m_ftp) return;
    GiveServerInfo();
    Log(ConnectionLine("FTP接続処理開始"), 0);
    if (m_ftp->Connect() != 0) {
        // The client has told the operator why.
        Log("FTP接続 Error", 0);
        return;
    }
    m_parts.boxes.MessageBox(kFtpConnectedText, kCaption, MB_OK);
    m_view.Enable(IDC_RECFILE_FTP_CONNECT, false);
    m_view.Enable(IDC_RECFILE_FTP_DISCONNECT, true);
    m_view.Enable(IDC_RECFILE_CHOOSE_FTP, true);
    Log("FTP接続 Success", 0);

    const std::string loginFolder = m_ftp->CurrentDir();
    const std::string folder = m_view.Text(IDC_RECFILE_FTP_FOLDER);
    int folderResult = 0;
    if (m_ftp->SetCurrentDir(folder) == 0) {
        m_parts.boxes.MessageBox(kFtpFolderChangedText + folder, kCaption, MB_OK);
        Log("FTP保存フォルダ移動 Success", 0);
    } else {
        folderResult = 1;
        m_parts.boxes.MessageBox(kFtpFolderFailedText + folder, kCaption, MB_OK);
        m_view.SetText(IDC_RECFILE_FTP_FOLDER, loginFolder);
        Log("FTP保存フォルダ移動 Error", 1);
    }
    Log(ConnectionLine("FTP接続処理終了"), folderResult);
}

void RecFilePageLogic::OnDisconnect() {
    if (m_ftp) {
        m_ftp->CloseFtpConnection();
        m_ftp->CloseInternetSession();
    }
    m_view.Enable(IDC_RECFILE_FTP_CONNECT, true);
    m_view.Enable(IDC_RECFILE_FTP_DISCONNECT, false);
    m_view.Enable(IDC_RECFILE_CHOOSE_FTP, false);
}

void RecFilePageLogic::OnChooseFtpFolder() {
    if (!m_ftp) return;
    std::string folder;
    if (m_ftp->SelectFolder(folder) == 0) m_view.SetText(IDC_RECFILE_FTP_FOLDER, folder);
}

void RecFilePageLogic::OnReTransfer() {
    Log("Open 再転送画面", 0);
    const SettingValues& s = m_parts.settings;
    ReTransferRequest request;
    request.tempFolder = m_parts.tempFolder;
    RecFileInfoRecord& r = request.record;
    r.nIndex = 0;
    r.bIsReady = 0;
    r.nSaveLocation = m_view.Checked(IDC_RECFILE_FTP) ? kSaveFtp : kSaveLocal;
    r.szLocalPath = m_view.Text(IDC_RECFILE_LOCAL_FOLDER);
    r.szFtpIPAddress = FormatIpAddress(ParseIpAddress(m_view.Text(IDC_RECFILE_FTP_ADDRESS)));
    r.szFtpFolder = m_view.Text(IDC_RECFILE_FTP_FOLDER);
    r.wFtpPort = static_cast<std::uint16_t>(std::clamp(m_view.Port(), 0, kMaxPort));
    r.szFtpUserName = m_view.Text(IDC_RECFILE_FTP_USER);
    r.nFtpPassive = m_view.Checked(IDC_RECFILE_FTP_PASSIVE) ? 1 : 0;
    const int mode = m_view.CurSel(IDC_RECFILE_FTP_TLS);
    r.nFtpsMode = mode >= 0 ? mode : s.FtpsMode;
    r.szFtpCaFile = s.FtpCaFile;
    r.nFtpTimeOut = m_parts.ftpTimeOut;
    r.pControl = &m_parts.log;
    request.password = m_view.Text(IDC_RECFILE_FTP_PASSWORD);
    request.filesInUse = m_parts.filesInUse;
    request.runChanged = m_parts.reTransferChanged;
    if (m_parts.runReTransferDialog) m_parts.runReTransferDialog(std::move(request));

    ShowLeftFiles();
    Log("Close 再転送画面", 0);
}

void RecFilePageLogic::ShowLeftFiles() {
    const int count = CountTempFiles(m_parts.tempFolder);
    m_view.Enable(IDC_RECFILE_RETRANSFER, count != 0);
    m_view.SetText(IDC_RECFILE_LEFT_COUNT, Format(kLeftFilesFormat, count));
}

void RecFilePageLogic::OnRemarkChanged() {
    // Setting the cleaned text notifies again; that round finds nothing.
    if (m_filteringRemark) return;
    m_filteringRemark = true;
    const std::string typed = m_view.Text(IDC_RECFILE_REMARK);
    std::string text = typed;
    while (auto rest = CheckFileNameChars(text)) {
        m_parts.boxes.MessageBox(kRemarkRefusedText, kCaption, MB_OK);
        text = std::move(*rest);
    }
    // The field's limit counts CP932 bytes, as the file name does.
    text = CutToCp932Bytes(text, kRemarkMaxBytes);
    if (text != typed) m_view.SetText(IDC_RECFILE_REMARK, text);
    m_filteringRemark = false;
}

}  // namespace km7t
