#pragma once
// Lets the operator pick a local folder: the program shows QFileDialog in
// folder mode, tests answer from a script.
//
// Thread: the UI thread only.
#include <optional>
#include <string>
#include <string_view>

namespace km7t {

class IFolderChooser {
public:
    virtual ~IFolderChooser() = default;
    // The folder chosen (UTF-8), nothing on cancel. `selected` is the folder
    // the chooser starts in; empty: its own choice.
    virtual std::optional<std::string> ChooseFolder(std::string_view title,
                                                    std::string_view selected) = 0;
};

}  // namespace km7t
