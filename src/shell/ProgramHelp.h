#pragma once
// The recorder's --help and --version texts. Both are answered before the
// program makes its application object, takes the instance lock or opens
// anything, so they work without a display and while a recorder runs.
#include <string>

#include "platform/Paths.h"

namespace km7t {

// "QVMKM7TRecorderEx <version>".
std::string VersionText();

// Usage, options, the files with the places they have for this user and
// this command line (`paths`), the environment variables and the exit codes.
std::string HelpText(const FolderPaths& paths);

}  // namespace km7t
