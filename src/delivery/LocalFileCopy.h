#pragma once
// The local delivery's copy: a recording reaches the destination folder
// whole or not at all.
//
// The copy is written to a hidden temporary file in the destination folder
// (".km7t-copy-XXXXXX"), flushed to disk, given the source's permission bits
// and then renamed over the final name, which replaces a file of that name
// in one step. A failure at any step removes the temporary copy and leaves
// the final name as it was (absent, or the previous file untouched). Only a
// process killed during the copy can leave a ".km7t-copy-*" file behind,
// never a partial file under the final name.
//
// While a copy is written, its temporary file is locked (flock), so a
// cleanup in this or another process can tell a running copy from one that
// a killed process left behind.
//
// Callable from any thread; the source is only read.
#include <filesystem>
#include <string>
#include <vector>

namespace km7t {

inline constexpr const char* kCopyTempPrefix = ".km7t-copy-";

// 0 on success, otherwise the errno of the failing step (EISDIR when the
// source is not a regular file).
int CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Temporary copies a killed process left in `folder`: files named
// ".km7t-copy-" and six characters, regular files of this user, that no
// running copy holds. Each is removed; a removal that fails is reported
// with its errno. Only `folder` itself is looked at, never a subfolder or
// a file a symbolic link points to.
struct LeftoverCopy {
    std::filesystem::path path;
    int error = 0;  // 0: removed
};
std::vector<LeftoverCopy> RemoveLeftoverCopies(const std::filesystem::path& folder);

// The log line of one leftover copy, removed or not, and its number.
std::string LeftoverCopyLogText(const LeftoverCopy& copy);
inline int LeftoverCopyLogNumber(const LeftoverCopy& copy) { return copy.error == 0 ? 0 : -1; }

}  // namespace km7t
