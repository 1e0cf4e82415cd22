#pragma once
// The folder chooser of the program: CKM7TDirectoryDialog, owned by the page
// that asks (or by the active window). UI thread only.
#include <QPointer>
#include <QWidget>

#include "dialogs/IFolderChooser.h"

namespace km7t {

class QtFolderChooser final : public IFolderChooser {
public:
    explicit QtFolderChooser(QWidget* owner = nullptr) : m_owner(owner) {}

    std::optional<std::string> ChooseFolder(std::string_view title,
                                            std::string_view selected) override;

private:
    QPointer<QWidget> m_owner;
};

}  // namespace km7t
