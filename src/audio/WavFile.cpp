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

bool WavFileWriter::Close() {
    if (m_fd < 0) return true;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

CutResult CutTrailingBytes(const std::filesystem::path& file, std::uint64_t cutBytes,
                           std::uint64_t* fileLength) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return CutResult::kOpenFailed;
    struct stat st {};
    CutResult result = CutResult::kOk;
    std::uint8_t h[kWavHeaderSize];
    if (::fstat(fd, &st) != 0) {
        result = CutResult::kOpenFailed;
    } else {
        const auto length = static_cast<std::uint64_t>(st.st_size);
        if (fileLength) *fileLength = length;
        if (length >= 0x7FFFFFFFULL)
            result = CutResult::kTooLarge;
        else if (length <= cutBytes)
            result = CutResult::kTooShort;
        else if (::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
                 std::memcmp(h, "RIFF", 4) || std::memcmp(h + 38, "data", 4) ||
                 length - cutBytes < kWavHeaderSize)
            result = CutResult::kNotWav;
        else if (::ftruncate(fd, static_cast<off_t>(length - cutBytes)) != 0 ||
                 !WriteLengths(fd, static_cast<std::uint32_t>(length - cutBytes - kWavHeaderSize)))
            result = CutResult::kWriteFailed;
    }
    ::close(fd);
    return result;
}

}  // namespace km7t
