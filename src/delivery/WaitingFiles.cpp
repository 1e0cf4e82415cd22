#include "WaitingFiles.h"

#include <algorithm>
#include <system_error>

#include "settings/WavHeader.h"

namespace km7t {

namespace fs = std::filesystem;

namespace {

bool SamePath(const fs::path& a, const std::string& b) {
    return !b.empty() && a.lexically_normal() == fs::path(b).lexically_normal();
}

}  // namespace

bool IsRecorderWav(const fs::path& file) {
    if (file.extension() != ".wav") return false;
    std::error_code ec;
    // A link could lead anywhere; the recorder writes plain files.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    WaveFormatRecord format{};
    std::uint32_t riffLength = 0;
    std::uint32_t dataLength = 0;
    return ReadWavHeader(file, format, riffLength, dataLength);
}

WaitingFileState StateOfWaitingFile(const fs::path& file, const FilesInUse& inUse) {
    if (SamePath(file, inUse.capturePath)) return WaitingFileState::kRecording;
    for (const std::string& held : inUse.heldPaths)
        if (SamePath(file, held)) return WaitingFileState::kHeld;
    if (!IsRecorderWav(file)) return WaitingFileState::kNotRecording;
    if (inUse.moverRunning) return WaitingFileState::kMoverRunning;
    return WaitingFileState::kDeliverable;
}

std::vector<WaitingFile> ListWaitingFiles(const fs::path& tempFolder, const FilesInUse& inUse) {
    std::vector<WaitingFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(tempFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::directory) continue;
        files.push_back({it->path(), it->path().filename().string(), WaitingFileState::kDeliverable});
    }
    std::sort(files.begin(), files.end(),
              [](const WaitingFile& a, const WaitingFile& b) { return a.name < b.name; });
    for (WaitingFile& file : files) file.state = StateOfWaitingFile(file.path, inUse);
    return files;
}

std::size_t CountWaitingRecordings(const SettingsRecord& block) {
    const std::string tempFolder = GetBlockText(block.szTempFolder);
    if (tempFolder.empty()) return 0;
    FilesInUse inUse;
    const std::string captureName = GetBlockText(block.szCaptureName);
    // Registration renames the capture file and gives the current file its
    // final name; until then the capture is in progress.
    const bool inProgress = LoadWord(block.nRecordingState) != 0 ||
                            GetBlockText(block.szCurrentFileName) == captureName;
    if (inProgress && !captureName.empty())
        inUse.capturePath = (fs::path(tempFolder) / captureName).string();
    std::size_t count = 0;
    for (const WaitingFile& file : ListWaitingFiles(tempFolder, inUse))
        if (file.state != WaitingFileState::kRecording &&
            file.state != WaitingFileState::kNotRecording)
            ++count;
    return count;
}

}  // namespace km7t
