/*
 * Converts texts between the program's UTF-8 and the block's fixed-width CP932 fields. The status
 * functions put one lock per field around these conversions, so a write and a read of the same
 * status text never overlap between threads.
 */
#include "SettingsRecord.h"

#include <cstring>
#include <mutex>

#include "platform/Cp932.h"

namespace km7t {

void SetBlockText(char* field, std::size_t size, std::string_view utf8) {
    if (size == 0) return;
    const std::string cp932 = Utf8ToCp932(utf8);
    // One byte is held back for the terminator: the 6-byte BaseNumber field takes at most 5 bytes,
    // so "00000" just fits.
    const std::string_view cut = CutCp932(cp932, size - 1);
    // Clearing first supplies the terminator and wipes the tail of a longer earlier text.
    std::memset(field, 0, size);
    std::memcpy(field, cut.data(), cut.size());
}

std::string GetBlockText(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    // A field with no zero byte is read to its full size and no further.
    const std::size_t len = end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size;
    return Cp932ToUtf8(std::string_view(field, len));
}

namespace {
std::mutex& DeviceStatusLock() {
    static std::mutex lock;
    return lock;
}
std::mutex& EngineStatusLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

void SetEngineStatus(SettingsRecord& block, std::string_view utf8) {
    std::lock_guard lock(EngineStatusLock());
    SetBlockText(block.szEngineStatus, utf8);
}

std::string GetEngineStatus(const SettingsRecord& block) {
    std::lock_guard lock(EngineStatusLock());
    return GetBlockText(block.szEngineStatus);
}

void SetDeviceStatus(SettingsRecord& block, std::string_view utf8) {
    std::lock_guard lock(DeviceStatusLock());
    SetBlockText(block.szDeviceStatus, utf8);
}

std::string GetDeviceStatus(const SettingsRecord& block) {
    std::lock_guard lock(DeviceStatusLock());
    return GetBlockText(block.szDeviceStatus);
}

}  // namespace km7t
