#include "FolderChoice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace km7t {
namespace fs = std::filesystem;

bool IsExistingFolder(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

bool IsInsideFolder(std::string_view root, std::string_view path) {
    if (root.empty() || path.empty()) return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(fs::path(root), ec), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    if (ec) return false;
    // Compared by components, so "/rec" does not hold "/recordings"; the
    // empty component of a trailing slash is no part of the folder's name.
    auto baseEnd = base.end();
    if (base.has_relative_path() && base.filename().empty()) --baseEnd;
    const auto [mismatch, _] = std::mismatch(base.begin(), baseEnd, target.begin(), target.end());
    return mismatch == baseEnd;
}

}  // namespace km7t
