#pragma once
// The choice of a local folder, as the settings pages ask for it (the
// recording folder, the monitor folder). The program answers with a folder
// dialog (QtFolderChooser); tests answer from a script.
#include <optional>
#include <string>
#include <string_view>

namespace km7t {

class IFolderChooser {
public:
    virtual ~IFolderChooser() = default;
    // Lets the operator choose a folder. `title` says what the folder is for;
    // the chooser opens at `selected` when that folder exists (empty: no
    // preference). Returns the chosen folder's absolute path, or nothing when
    // the operator cancelled. Paths and texts are UTF-8. UI thread only.
    virtual std::optional<std::string> ChooseFolder(std::string_view title,
                                                    std::string_view selected) = 0;
};

}  // namespace km7t
