#include "CKM7TDirectoryDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QUrl>
#include <filesystem>

#include "dialogs/FolderChoice.h"
#include "platform/MessageBoxService.h"

namespace km7t {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QWidget* DefaultOwner() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) return widget;
    }
    return nullptr;
}

// The Qt folder dialog, held inside `root` when one is given: entering a
// folder outside it leads back to the root, and a choice outside it (typed
// into the name field, say) is refused with a beep, the dialog staying open.
class RootedFolderDialog : public QFileDialog {
public:
    RootedFolderDialog(QWidget* parent, QString root)
        : QFileDialog(parent), m_root(std::move(root)) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        if (m_root.isEmpty()) return;
        setSidebarUrls({QUrl::fromLocalFile(m_root)});
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
            if (!Inside(folder)) setDirectory(m_root);
        });
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !Inside(chosen.first())) {
            QApplication::beep();
            // Back at the root with nothing picked and the name field
            // emptied, so the refused names are not read again under the
            // next folder.
            setDirectory(m_root);
            for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
                if (view->selectionModel() != nullptr) view->selectionModel()->clear();
            }
            if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
            return;
        }
        QFileDialog::accept();
    }

private:
    bool Inside(const QString& folder) const {
        return m_root.isEmpty() || IsInsideFolder(ToUtf8(m_root), ToUtf8(folder));
    }

    QString m_root;
};

}  // namespace

CKM7TDirectoryDialog::CKM7TDirectoryDialog(QWidget* parent)
    : m_pOwner(parent != nullptr ? parent : DefaultOwner()) {}

int CKM7TDirectoryDialog::SetRootFolder(std::string_view path) {
    m_strRootFolder.clear();
    if (path.empty()) return 1;
    if (!IsExistingFolder(path)) return 0;
    m_strRootFolder = std::filesystem::absolute(std::filesystem::path(path)).string();
    return 1;
}

int CKM7TDirectoryDialog::SetSelectedFolder(std::string_view path) {
    m_strSelectedFolder.clear();
    if (path.empty()) return 1;
    if (!IsExistingFolder(path)) return 0;
    m_strSelectedFolder = std::filesystem::absolute(std::filesystem::path(path)).string();
    return 1;
}

void CKM7TDirectoryDialog::SetTitle(std::string_view title) {
    m_strTitle = title;
}

void CKM7TDirectoryDialog::SetFlags(unsigned flags) {
    m_uFlags = flags;
}

std::string CKM7TDirectoryDialog::StartFolder() const {
    // The root (or the selected folder) may have gone since it was set.
    const bool rooted = IsExistingFolder(m_strRootFolder);
    if (IsExistingFolder(m_strSelectedFolder) &&
        (!rooted || IsInsideFolder(m_strRootFolder, m_strSelectedFolder))) {
        return m_strSelectedFolder;
    }
    return rooted ? m_strRootFolder : ToUtf8(QDir::homePath());
}

int CKM7TDirectoryDialog::DoModal() {
    // A root that no longer exists holds nothing; the dialog then runs
    // without one rather than refusing every folder.
    const QString root = IsExistingFolder(m_strRootFolder) ? FromUtf8(m_strRootFolder) : QString();
    RootedFolderDialog dialog(m_pOwner, root);
    dialog.setObjectName(kObjectName);
    if (!m_strTitle.empty()) dialog.setWindowTitle(FromUtf8(m_strTitle));
    dialog.setAccessibleName(dialog.windowTitle());
    dialog.setDirectory(FromUtf8(StartFolder()));

    if (dialog.exec() != QDialog::Accepted) return IDCANCEL;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return IDCANCEL;
    const QString path = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath());
    const QString name = QFileInfo(path).fileName();
    m_strSelectedPath = ToUtf8(path);
    m_strDisplayName = ToUtf8(name.isEmpty() ? path : name);
    return IDOK;
}

}  // namespace km7t
