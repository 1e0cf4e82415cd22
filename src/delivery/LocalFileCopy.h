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
// Callable from any thread; the source is only read.
#include <filesystem>

namespace km7t {

inline constexpr const char* kCopyTempPrefix = ".km7t-copy-";

// 0 on success, otherwise the errno of the failing step (EISDIR when the
// source is not a regular file).
int CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace km7t
