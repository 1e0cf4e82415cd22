#pragma once
// The folder chooser of the settings pages: a modal folder dialog with a
// title, opening at a folder.
#include <optional>
#include <string>
#include <string_view>

namespace km7t {

class IFolderChooser {
public:
    virtual ~IFolderChooser() = default;
    // The folder chosen, or nullopt when the operator cancelled. `selected`
    // is the folder shown first; empty: the dialog's own choice.
    virtual std::optional<std::string> ChooseFolder(std::string_view title,
                                                    std::string_view selected) = 0;
};

}  // namespace km7t
