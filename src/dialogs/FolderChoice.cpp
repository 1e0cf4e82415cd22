#include "FolderChoice.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace km7t {
namespace fs = std::filesystem;
namespace {

// `path` made absolute with its links, "." and ".." resolved as far as it
// exists; nothing when the file system refuses.
std::optional<fs::path> Resolved(std::string_view path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) return std::nullopt;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return resolved;
}

}  // namespace

bool IsExistingFolder(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

bool IsInsideFolder(std::string_view root, std::string_view path) {
    if (root.empty() || path.empty()) return false;
    const auto base = Resolved(root);
    const auto target = Resolved(path);
    if (!base || !target) return false;
    // Compared by components, so "/rec" does not hold "/recordings"; the
    // empty last component a trailing slash leaves is not compared.
    auto baseEnd = base->end();
    if (base->has_relative_path() && base->filename().empty()) --baseEnd;
    const auto [mismatch, _] =
        std::mismatch(base->begin(), baseEnd, target->begin(), target->end());
    return mismatch == baseEnd;
}

}  // namespace km7t
