#pragma once
// The rules of the folder chooser that need no dialog: which paths name a
// folder, and which folders lie under the chooser's root. Paths are UTF-8.
#include <string_view>

namespace km7t {

// True when `path` names an existing folder (a symbolic link to one counts).
bool IsExistingFolder(std::string_view path);

// True when `path` is the folder `root` or lies anywhere below it. Both are
// compared with their symbolic links resolved, so a link under the root that
// leads elsewhere is outside, and ".." cannot climb out. A relative path is
// taken from the current folder. Either path may be missing.
bool IsInsideFolder(std::string_view root, std::string_view path);

}  // namespace km7t
