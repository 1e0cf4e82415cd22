#pragma once
// What the operator's re-transfer delivers: the entries of the temporary
// folder, listed once on the UI thread when the run starts.
//
// Every entry is offered, sub-folders too (they fail in the worker as a file
// that cannot be copied does, so the operator sees them), except:
//  - the capture file of the recording in progress (also while it awaits
//    registration),
//  - a file a mover slot of the delivery queue holds, or the one the
//    automatic re-delivery is delivering (the caller adds it to heldPaths),
//  - a file that is not a recording the recorder wrote.
// Each entry left out gets its own line for the dialog. A mover of the
// delivery queue that runs does not hold the run back: the operator asked
// for it, and the files it delivers are left out above.
//
// Pure functions over the file system; any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "delivery/RecFileInfoRecord.h"
#include "delivery/WaitingFiles.h"

namespace km7t {

struct ReTransferPlan {
    // Entry names in name order; an entry's position is the nIndex of its
    // status messages.
    std::vector<std::string> names;
    // One line per entry left out, in name order.
    std::vector<std::string> leftOut;
};

// "Local：" for the local folder, "FTP：" otherwise.
const char* ReTransferLinePrefix(std::int32_t saveLocation);

ReTransferPlan PlanReTransfer(const std::filesystem::path& tempFolder, const FilesInUse& inUse,
                              std::int32_t saveLocation);

// The entries of the folder, files and sub-folders alike; 0 when it cannot
// be read. The settings page shows it as the number of files left.
int CountTempFiles(const std::filesystem::path& tempFolder);

}  // namespace km7t
