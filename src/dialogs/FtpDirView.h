#pragma once
// What the server folder dialog's logic needs of the dialog itself: its
// controls by their ids and the end of the dialog. The Qt dialog
// CKM7TFtpDirDlg implements it; the logic's tests use a fake.
//
// Thread: the UI thread only.
#include <string>
#include <string_view>

namespace km7t {

// Control ids of the server folder dialog.
enum FtpDirControl : int {
    IDC_FTPDIR_OK = 1,         // OK (default button)
    IDC_FTPDIR_CANCEL = 2,     // キャンセル
    IDC_FTPDIR_FOLDER = 1080,  // the server's current folder (disabled edit)
    IDC_FTPDIR_LIST = 1081,    // the entries of the folder
};

// Prefix of a folder's line in the list.
inline constexpr std::string_view kFtpDirFolderPrefix = "[D]";

class FtpDirView {
public:
    virtual ~FtpDirView() = default;
    // The text of an edit control (UTF-8).
    virtual void SetText(int control, std::string_view text) = 0;
    virtual std::string Text(int control) const = 0;
    // Empties a list box; appends a line to it.
    virtual void ResetContent(int control) = 0;
    virtual void AddString(int control, std::string_view text) = 0;
    // Ends the dialog with IDOK or IDCANCEL.
    virtual void EndDialog(int result) = 0;
};

}  // namespace km7t
