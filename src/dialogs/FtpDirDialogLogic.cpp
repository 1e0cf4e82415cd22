#include "dialogs/FtpDirDialogLogic.h"

#include "platform/MessageBoxService.h"

namespace km7t {

FtpDirDialogLogic::FtpDirDialogLogic(Parts parts, FtpDirView& view)
    : m_parts(parts), m_view(view) {}

void FtpDirDialogLogic::RefreshList() {
    m_view.SetText(IDC_FTPDIR_FOLDER, m_parts.browser.CurrentDir());
    m_view.ResetContent(IDC_FTPDIR_LIST);
    // A listing that fails leaves the list empty; the folder is still shown
    // and can be chosen.
    m_parts.browser.List(m_entries);
    for (const FtpEntry& entry : m_entries) {
        if (entry.isFolder)
            m_view.AddString(IDC_FTPDIR_LIST, std::string(kFtpDirFolderPrefix) + entry.name);
        else
            m_view.AddString(IDC_FTPDIR_LIST, entry.name);
    }
}

void FtpDirDialogLogic::OnDoubleClickList(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return;
    const FtpEntry& entry = m_entries[static_cast<std::size_t>(index)];
    if (!entry.isFolder) return;
    // The bytes as listed: the one form of the name the server surely
    // understands.
    if (m_parts.browser.ChangeDir(entry.rawName) == 0) RefreshList();
}

void FtpDirDialogLogic::OnOK() {
    m_folder = m_view.Text(IDC_FTPDIR_FOLDER);
    m_view.EndDialog(IDOK);
}

void FtpDirDialogLogic::OnCancel() {
    m_folder.reset();
    m_view.EndDialog(IDCANCEL);
}

}  // namespace km7t
