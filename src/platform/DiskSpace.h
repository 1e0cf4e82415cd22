#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace km7t {

// Free bytes of the file system holding `folder` (all free blocks, not only
// those an unprivileged user may fill); nullopt when it cannot be asked.
std::optional<std::uint64_t> FreeDiskBytes(const std::filesystem::path& folder);

// Bytes a file written by this process can still take on the file system
// holding `folder`: the free blocks less those kept for the superuser when
// the process is not privileged; nullopt when it cannot be asked.
std::optional<std::uint64_t> WritableDiskBytes(const std::filesystem::path& folder);

}  // namespace km7t
