/*
 * Asks statvfs for the free space of the file system holding a folder, once counting all free
 * blocks and once those this process may fill.
 */
#include "DiskSpace.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace km7t {

std::optional<std::uint64_t> FreeDiskBytes(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    // Block counts are in units of f_frsize: 1000 free blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
}

std::optional<std::uint64_t> WritableDiskBytes(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    // The superuser may fill the reserved blocks too.
    const auto blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
    return static_cast<std::uint64_t>(blocks) * st.f_frsize;
}

}  // namespace km7t
