#pragma once
// The user's private runtime folder, where the single-instance lock and the
// command socket live: $XDG_RUNTIME_DIR, else /tmp/km7t-<uid> made with mode
// 0700 (refused when it exists but belongs to someone else or is open to
// others).
#include <filesystem>
#include <optional>

namespace km7t {

std::optional<std::filesystem::path> UserRuntimeDir();

}  // namespace km7t
