#include "ReTransferPlan.h"

#include <algorithm>
#include <system_error>

namespace km7t {

namespace fs = std::filesystem;

const char* ReTransferLinePrefix(std::int32_t saveLocation) {
    return saveLocation == kSaveLocal ? "Local：" : "FTP：";
}

namespace {

std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    return entries;
}

bool IsFolder(const fs::path& entry) {
    std::error_code ec;
    return fs::symlink_status(entry, ec).type() == fs::file_type::directory;
}

// The reason an entry is left out; null when it is delivered.
const char* LeftOutBecause(const fs::path& entry, const FilesInUse& inUse) {
    if (IsFolder(entry)) return nullptr;
    switch (StateOfWaitingFile(entry, inUse)) {
    case WaitingFileState::kRecording:
        return "録音中のため再転送しません：";
    case WaitingFileState::kHeld:
        return "配信中のため再転送しません：";
    case WaitingFileState::kNotRecording:
        return "録音ファイルではないため再転送しません：";
    case WaitingFileState::kMoverRunning:
    case WaitingFileState::kDeliverable:
        break;
    }
    return nullptr;
}

}  // namespace

ReTransferPlan PlanReTransfer(const fs::path& tempFolder, const FilesInUse& inUse,
                              std::int32_t saveLocation) {
    std::vector<fs::path> entries = Entries(tempFolder);
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    ReTransferPlan plan;
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        if (const char* reason = LeftOutBecause(entry, inUse))
            plan.leftOut.push_back(ReTransferLinePrefix(saveLocation) + std::string(reason) + name);
        else
            plan.names.push_back(name);
    }
    return plan;
}

int CountTempFiles(const fs::path& tempFolder) {
    return static_cast<int>(Entries(tempFolder).size());
}

}  // namespace km7t
