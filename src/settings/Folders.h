#pragma once
// The work folder, which holds the temporary folder of capture files and of
// every recording whose delivery has not succeeded.
#include <filesystem>

#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "settings/SettingsRecord.h"

namespace km7t {

// 0 when `path` is a folder (creating it when `create` is 1, replacing a file
// of that name); -1 when it is missing or not a folder and `create` is 0; -2
// when it cannot be created.
int EnsureFolder(const std::filesystem::path& path, int create);

// Makes sure the work folder and its temporary folder exist and writes the
// temporary folder into the block. On failure the operator is told (and it
// is logged with -2); the caller then does not start the recording.
// Returns 0 or -2.
int PrepareTempFolder(const std::filesystem::path& workDir, const std::filesystem::path& tempDir,
                      SettingsRecord& block, IMessageBoxService& boxes, ILogSink& log);

}  // namespace km7t
