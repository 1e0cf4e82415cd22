#include "DiskSpace.h"

#include <sys/statvfs.h>

namespace km7t {

std::optional<std::uint64_t> FreeDiskBytes(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
}

}  // namespace km7t
