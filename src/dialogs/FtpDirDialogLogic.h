#pragma once
// The server folder dialog's logic: it shows the server's current folder and
// its entries, enters a folder on a double click and ends with the folder
// shown on OK. The server is reached through an IFtpFolderBrowser (the
// settings page's CKM7TFtpClient), the dialog through FtpDirView.
//
// Thread: the UI thread only; every call may wait for the server, as long
// as the connection's time-out at most.
#include <optional>
#include <string>
#include <vector>

#include "delivery/IFtpFolderBrowser.h"
#include "dialogs/FtpDirView.h"

namespace km7t {

class FtpDirDialogLogic {
public:
    struct Parts {
        IFtpFolderBrowser& browser;
    };

    FtpDirDialogLogic(Parts parts, FtpDirView& view);

    // Fills the dialog when it opens.
    void OnInitDialog() { RefreshList(); }
    // The current folder into the edit, the list emptied and filled with the
    // folder's entries in the server's order, folders as "[D]" + name.
    void RefreshList();
    // A double click on line `index` of the list: a folder is entered
    // (relative, by its name as listed) and the list refreshed; a file, or a
    // folder the server does not enter, changes nothing.
    void OnDoubleClickList(int index);
    // OK: the folder is the one in the edit; the dialog ends with IDOK.
    void OnOK();
    // Cancel: the dialog ends with IDCANCEL and no folder.
    void OnCancel();

    // The folder chosen with OK (UTF-8); nothing before OK or after Cancel.
    const std::optional<std::string>& Folder() const { return m_folder; }

private:
    Parts m_parts;
    FtpDirView& m_view;
    // The entries behind the lines of the list, line by line.
    std::vector<FtpEntry> m_entries;
    std::optional<std::string> m_folder;
};

}  // namespace km7t
