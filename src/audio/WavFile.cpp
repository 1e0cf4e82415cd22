#include "WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace km7t {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes all `n` bytes at `at`; false when a write fails, with the number of
// bytes that did reach the file in `written` and errno from the failing write.
bool WriteAllAt(int fd, const std::uint8_t* p, std::size_t n, off_t at,
                std::size_t* written = nullptr) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, p + done, n - done, at + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            if (written) *written = done;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (written) *written = done;
    return true;
}

// Both length fields of a file with `dataLength` bytes of frames.
bool WriteLengths(int fd, std::uint32_t dataLength) {
    std::uint8_t riff[4], data[4];
    Put32(riff, static_cast<std::uint32_t>(kWavHeaderSize - 8) + dataLength);
    Put32(data, dataLength);
    return WriteAllAt(fd, riff, 4, kRiffLengthOffset) && WriteAllAt(fd, data, 4, kDataLengthOffset);
}

}  // namespace

WavFileWriter::~WavFileWriter() { Close(); }

bool WavFileWriter::Create(const std::filesystem::path& path, const WaveFormatRecord& format) {
    Close();
    m_dataLength = 0;
    m_failed = false;
    m_error.clear();
    m_blockAlign = format.nBlockAlign > 0 ? format.nBlockAlign : 1;
    ::unlink(path.c_str());
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    const auto header = WavHeader(format, 0);
    if (!WriteAllAt(m_fd, header.data(), header.size(), 0)) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool WavFileWriter::Append(const void* data, std::size_t size) {
    if (m_fd < 0 || m_failed) return false;
    if (size == 0) return true;
    const auto* p = static_cast<const std::uint8_t*>(data);
    const off_t at = static_cast<off_t>(kWavHeaderSize) + m_dataLength;
    std::size_t written = 0;
    if (!WriteAllAt(m_fd, p, size, at, &written)) {
        // A full disk takes part of a write. The whole frames of that part
        // stay; a partial frame goes, so the file ends on a frame.
        Fail(written - written % m_blockAlign);
        return false;
    }
    if (!WriteLengths(m_fd, m_dataLength + static_cast<std::uint32_t>(size))) {
        Fail(0);
        return false;
    }
    m_dataLength += static_cast<std::uint32_t>(size);
    return true;
}

void WavFileWriter::Fail(std::size_t keptBytes) {
    m_error = std::strerror(errno);
    m_failed = true;
    // Size and both lengths agree again; nothing written later can land
    // beyond what the header counts.
    const std::uint32_t length = m_dataLength + static_cast<std::uint32_t>(keptBytes);
    const int saved = errno;
    if (::ftruncate(m_fd, static_cast<off_t>(kWavHeaderSize + length)) == 0 &&
        WriteLengths(m_fd, length))
        m_dataLength = length;
    errno = saved;
}

WavFileWriter::FinishResult WavFileWriter::Finish() {
    if (m_fd < 0) return FinishResult::kOk;
    std::uint8_t riff[4], data[4];
    Put32(data, m_dataLength);
    Put32(riff, static_cast<std::uint32_t>(kWavHeaderSize - 8) + m_dataLength);
    FinishResult result = FinishResult::kOk;
    if (!WriteAllAt(m_fd, data, 4, kDataLengthOffset))
        result = FinishResult::kDataChunkFailed;
    else if (!WriteAllAt(m_fd, riff, 4, kRiffLengthOffset))
        result = FinishResult::kRiffChunkFailed;
    if (result != FinishResult::kOk) m_error = std::strerror(errno);
    if (!Close() && result == FinishResult::kOk) {
        m_error = std::strerror(errno);
        result = FinishResult::kRiffChunkFailed;
    }
    return result;
}

bool WavFileWriter::Close() {
    if (m_fd < 0) return true;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

namespace {

std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Walks the header as a RIFF reader does: into the RIFF chunk, into and out
// of "fmt ", into and out of "data". A failed step does not stop the walk.
std::vector<WavHeaderFault> WalkHeader(const std::uint8_t* h, std::size_t n) {
    std::vector<WavHeaderFault> faults;
    const std::uint64_t riffEnd = n >= 8 ? 8ULL + Get32(h + 4) : 0;
    if (n < 12 || std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WAVE", 4))
        faults.push_back(WavHeaderFault::kNoRiffChunk);
    if (n < 20 || std::memcmp(h + 12, "fmt ", 4)) {
        faults.push_back(WavHeaderFault::kNoFmtChunk);
    } else if (20ULL + Get32(h + 16) > riffEnd) {
        faults.push_back(WavHeaderFault::kFmtPastRiff);
    }
    if (n < kWavHeaderSize || Get32(h + 16) != 18 || std::memcmp(h + 38, "data", 4)) {
        faults.push_back(WavHeaderFault::kNoDataChunk);
    } else if (kWavHeaderSize + static_cast<std::uint64_t>(Get32(h + 42)) > riffEnd) {
        faults.push_back(WavHeaderFault::kDataPastRiff);
    }
    return faults;
}

}  // namespace

CutResult CutTrailingBytes(const std::filesystem::path& file, std::uint64_t cutBytes,
                           std::uint64_t* fileLength, std::vector<WavHeaderFault>* faults) {
    if (faults) faults->clear();
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return CutResult::kOpenFailed;
    struct stat st {};
    CutResult result = CutResult::kOk;
    std::uint8_t h[kWavHeaderSize];
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = CutResult::kOpenFailed;
    } else {
        const auto length = static_cast<std::uint64_t>(st.st_size);
        if (fileLength) *fileLength = length;
        ssize_t got = -1;
        if (length >= 0x7FFFFFFFULL) {
            result = CutResult::kTooLarge;
        } else if (length <= cutBytes) {
            result = CutResult::kTooShort;
        } else if ((got = ::pread(fd, h, sizeof h, 0)) < 12) {
            result = CutResult::kHeaderUnreadable;
        } else if (auto found = WalkHeader(h, static_cast<std::size_t>(got)); !found.empty()) {
            if (faults) *faults = std::move(found);
            result = CutResult::kNotWav;
        } else if (length - cutBytes < kWavHeaderSize) {
            // Nothing but the sound may go.
            result = CutResult::kTooShort;
        } else if (::ftruncate(fd, static_cast<off_t>(length - cutBytes)) != 0 ||
                   !WriteLengths(fd, static_cast<std::uint32_t>(length - cutBytes - kWavHeaderSize))) {
            result = CutResult::kWriteFailed;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace km7t
