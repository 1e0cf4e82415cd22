#include "RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace km7t {

std::optional<std::filesystem::path> UserRuntimeDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/')
        return std::filesystem::path(xdg);
    const std::filesystem::path dir = "/tmp/km7t-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // Another user could have made the folder first to catch our socket.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return std::nullopt;
    return dir;
}

}  // namespace km7t
