#pragma once
// What the recording-file page's logic needs of the page itself (tab
// "録音ファイル保存情報設定" of the settings sheet): its controls by their
// ids. The Qt page CKM7TPropSetRecFileInfo implements it; the logic's tests
// use a fake.
//
// Thread: the UI thread only.
#include <string>
#include <string_view>

namespace km7t {

enum RecFilePageControl : int {
    IDC_RECFILE_LOCAL = 1004,          // radio ローカルPCフォルダ (SaveLocation 0)
    IDC_RECFILE_FTP = 1012,            // radio FTPサーバー (SaveLocation 1)
    IDC_RECFILE_LOCAL_FOLDER = 1017,   // read-only, disabled: RecFileLocalPcFolder
    IDC_RECFILE_CHOOSE_LOCAL = 1045,   // "..." beside it
    IDC_RECFILE_FTP_ADDRESS = 1084,    // FtpIPAddress
    IDC_RECFILE_FTP_USER = 1077,       // FtpUserName, at most 30
    IDC_RECFILE_FTP_PASSWORD = 1079,   // FtpPassword, at most 30, never shown
    IDC_RECFILE_FTP_PORT = 1095,       // FtpPort text ...
    IDC_RECFILE_FTP_PORT_SPIN = 1103,  // ... and its up-down
    IDC_RECFILE_FTP_PASSIVE = 1096,    // Use Passive, disabled
    IDC_RECFILE_FTP_TLS = 1100,        // FtpsMode drop-down, disabled
    IDC_RECFILE_FTP_CONNECT = 1063,    // 接続確認
    IDC_RECFILE_FTP_DISCONNECT = 1065, // 切断
    IDC_RECFILE_CHOOSE_FTP = 1060,     // "..." of the server folder
    IDC_RECFILE_FTP_FOLDER = 1080,     // disabled: FtpFolder
    IDC_RECFILE_KEEP = 1010,           // radio 禁止 (RecFileDestruction 0)
    IDC_RECFILE_DISCARD = 1007,        // radio 許可 (RecFileDestruction 1)
    IDC_RECFILE_DISK_ALARM = 1112,     // drop-down 300 / 500 / 1000 MB
    IDC_RECFILE_REMARK = 1104,         // RecFilePreRemark, at most 64
    IDC_RECFILE_RETRANSFER = 1114,     // 再転送開始
    IDC_RECFILE_LEFT_COUNT = 1116,     // disabled: 残ファイル数 N
};

class RecFilePageView {
public:
    virtual ~RecFilePageView() = default;
    // Edits (UTF-8). Setting a text does not notify; the operator's edits
    // (typing, pasting) do.
    virtual void SetText(int control, std::string_view text) = 0;
    virtual std::string Text(int control) const = 0;
    virtual void Enable(int control, bool enabled) = 0;
    virtual bool IsEnabled(int control) const = 0;
    // Radio buttons and the check box.
    virtual void SetCheck(int control, bool checked) = 0;
    virtual bool Checked(int control) const = 0;
    // Drop-downs: the selected line; an index outside the list selects
    // nothing, and nothing selected reads -1.
    virtual void SetCurSel(int control, int index) = 0;
    virtual int CurSel(int control) const = 0;
    // The port (1095 with its up-down 1103), 0..65535.
    virtual void SetPort(int port) = 0;
    virtual int Port() const = 0;
};

}  // namespace km7t
