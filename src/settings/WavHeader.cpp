#include "WavHeader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace km7t {

namespace {

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderSize> WavHeader(const WaveFormatRecord& f,
                                                   std::uint32_t dataLength) {
    std::array<std::uint8_t, kWavHeaderSize> h{};
    std::uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, static_cast<std::uint32_t>(kWavHeaderSize - 8) + dataLength);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    Put32(p + 16, 18);
    Put16(p + 20, f.wFormatTag);
    Put16(p + 22, f.nChannels);
    Put32(p + 24, f.nSamplesPerSec);
    Put32(p + 28, f.nAvgBytesPerSec);
    Put16(p + 32, f.nBlockAlign);
    Put16(p + 34, f.wBitsPerSample);
    Put16(p + 36, 0);
    std::memcpy(p + 38, "data", 4);
    Put32(p + 42, dataLength);
    return h;
}

bool ReadWavHeader(const std::filesystem::path& file, WaveFormatRecord& f,
                   std::uint32_t& riffLength, std::uint32_t& dataLength) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t h[kWavHeaderSize];
    const ssize_t n = ::pread(fd, h, sizeof h, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof h)) return false;
    if (std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVE", 4) ||
        std::memcmp(h + 12, "fmt ", 4) || Get32(h + 16) != 18 || std::memcmp(h + 38, "data", 4))
        return false;
    riffLength = Get32(h + 4);
    f.wFormatTag = Get16(h + 20);
    f.nChannels = Get16(h + 22);
    f.nSamplesPerSec = Get32(h + 24);
    f.nAvgBytesPerSec = Get32(h + 28);
    f.nBlockAlign = Get16(h + 32);
    f.wBitsPerSample = Get16(h + 34);
    f.cbSize = Get16(h + 36);
    dataLength = Get32(h + 42);
    return true;
}

}  // namespace km7t
