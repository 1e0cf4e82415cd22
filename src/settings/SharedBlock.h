#pragma once
// Creating the shared block "Palomera" at start-up.
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/SharedMemory.h"
#include "settings/SettingsRecord.h"

namespace km7t {

// Creates and maps the block (name `name`, normally kSharedBlockName), fills
// it with zeros and logs the start of initialisation. On failure the operator
// is told with the system's text for the error, the text is logged with -1,
// and nullptr is returned: start-up ends.
SettingsRecord* AttachSharedBlock(SharedMemory& shm, IMessageBoxService& boxes, ILogSink& log,
                                  const char* name = kSharedBlockName);

}  // namespace km7t
