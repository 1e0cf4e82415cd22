#pragma once
// The folder chooser of the settings pages: a modal Qt folder dialog that
// opens at the selected folder and, with a root folder, lets the operator
// choose only that folder or one below it. Paths and texts are UTF-8; paths
// are kept whole, however long. UI thread only.
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>

namespace km7t {

class CKM7TDirectoryDialog {
public:
    // Flag: only file-system folders can be chosen (always so here: the
    // dialog shows nothing else). The flag a new chooser starts with.
    static constexpr unsigned kOnlyFileSystemFolders = 0x0001;
    // objectName of the dialog DoModal shows.
    static constexpr const char* kObjectName = "KM7TDirectoryDialog";

    // `parent` owns the dialog; without one the application's active window
    // does, or else its main window.
    explicit CKM7TDirectoryDialog(QWidget* parent = nullptr);

    // Shows the dialog and waits. IDOK when a folder was chosen (then
    // GetSelectedPath and GetDisplayName tell which), IDCANCEL otherwise (the
    // chosen path stays as it was).
    int DoModal();

    // An empty path sets none and returns 1; a path naming an existing folder
    // is set (made absolute) and returns 1; any other path returns 0 and
    // leaves none set.
    int SetRootFolder(std::string_view path);
    int SetSelectedFolder(std::string_view path);

    // The dialog's window title (and accessible name); empty keeps Qt's.
    void SetTitle(std::string_view title);
    void SetFlags(unsigned flags);

    // Absolute path of the chosen folder; empty until one was chosen.
    const std::string& GetSelectedPath() const { return m_strSelectedPath; }
    // The chosen folder's own name, its last path component ("/" for the
    // file system's root).
    const std::string& GetDisplayName() const { return m_strDisplayName; }
    QWidget* GetOwner() const { return m_pOwner; }
    unsigned GetFlags() const { return m_uFlags; }

private:
    // Where the dialog opens: the selected folder while it exists (and lies
    // under the root), else the root, else the home folder.
    std::string StartFolder() const;

    QPointer<QWidget> m_pOwner;
    std::string m_strTitle;
    unsigned m_uFlags = kOnlyFileSystemFolders;
    std::string m_strRootFolder;
    std::string m_strSelectedFolder;
    std::string m_strSelectedPath;
    std::string m_strDisplayName;
};

}  // namespace km7t
