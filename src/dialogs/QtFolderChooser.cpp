#include "QtFolderChooser.h"

#include "dialogs/CKM7TDirectoryDialog.h"
#include "platform/MessageBoxService.h"

namespace km7t {

std::optional<std::string> QtFolderChooser::ChooseFolder(std::string_view title,
                                                         std::string_view selected) {
    CKM7TDirectoryDialog dialog(m_owner);
    dialog.SetTitle(title);
    // A folder that is gone just opens the dialog at the home folder.
    dialog.SetSelectedFolder(selected);
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return dialog.GetSelectedPath();
}

}  // namespace km7t
