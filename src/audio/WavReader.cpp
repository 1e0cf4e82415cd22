/*
 * Opens a WAV file for playback by mapping it read-only and working out where its samples lie,
 * without copying any sound. Control runs from OpenWavFile through OpenFile and Map to
 * ReadWavLayout, which turns the mapped bytes into offsets. Those offsets mean something only
 * while the mapping lives, so PlayWavFile carries both together. A step that fails ends the run
 * with its own result code, and later steps rely on the earlier ones having passed.
 */
#include "WavReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace km7t {

namespace {

// Offsets the header tests read.
constexpr std::size_t kFormatBodyEnd = 36;  // just after a 16-byte format body
constexpr std::size_t kChunkHeader = 8;     // id and length
constexpr int kDataSearchPositions = 100;

// The subtraction is evaluated only after `at <= size` holds, so it cannot wrap: with size 44 and
// at 42 it gives 2, and the answer is false without a byte being read.
bool IdAt(const std::uint8_t* bytes, std::size_t size, std::size_t at, const char* id) {
    return at <= size && size - at >= 4 && std::memcmp(bytes + at, id, 4) == 0;
}

// Builds the little-endian value byte by byte, so `p` needs no alignment (the data search moves in
// steps of one byte). Bytes 10 27 00 00 (hex) give 10000. The caller makes sure that four bytes
// are there.
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// The source is left with descriptor -1 and no view, so its destructor releases nothing and each
// resource keeps one owner.
WavMapping::WavMapping(WavMapping&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_view(std::exchange(other.m_view, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_error(std::move(other.m_error)) {}

WavMapping& WavMapping::operator=(WavMapping&& other) noexcept {
    if (this != &other) {
        // What this object held is released before it is overwritten. The self test above keeps a
        // self-move from closing the very mapping it is about to take.
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_view = std::exchange(other.m_view, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool WavMapping::OpenFile(const std::string& path) {
    Close();
    // Not blocking: a FIFO under a WAV file's name must not hold the play
    // thread until some writer appears; Map refuses it.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool WavMapping::Map() {
    // A second call on a mapped file reports success without mapping again; with no file open the
    // result is false and error() keeps its old text.
    if (m_fd < 0 || m_view != nullptr) return m_view != nullptr;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = "not a regular file";
        return false;
    }
    // mmap rejects a length of 0, so an empty file is caught here with a text of its own.
    if (st.st_size <= 0) {
        m_error = "empty file";
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (view == MAP_FAILED) {
        m_error = std::strerror(errno);
        return false;
    }
    m_view = static_cast<const std::uint8_t*>(view);
    m_size = size;
    return true;
}

void WavMapping::Close() {
    // munmap needs the mapped length, so m_size is cleared only afterwards. The resets at the end
    // make a repeated Close harmless, which OpenFile, move assignment and the destructor rely on.
    if (m_view != nullptr) ::munmap(const_cast<std::uint8_t*>(m_view), m_size);
    if (m_fd >= 0) ::close(m_fd);
    m_view = nullptr;
    m_size = 0;
    m_fd = -1;
}

int ReadWavLayout(const std::uint8_t* bytes, std::size_t size, WavLayout& layout) {
    layout = WavLayout{};
    if (!IdAt(bytes, size, 0, "RIFF")) return kWavNotRiff;
    // Anything shorter cannot hold the header and a data chunk header: the
    // copy of the first 40 bytes and every test below read inside it.
    if (size < kMinPlayableWavSize) return kWavNotWavFile;
    std::memcpy(&layout.header, bytes, sizeof layout.header);
    const WavHeaderCopy& h = layout.header;
    // With a 16-byte format body and no other chunk the RIFF length is 36 plus the sound: 4 sound
    // bytes give 40 and are refused, 5 give 41 and pass.
    if (h.riffLength <= 40) return kWavNotWavFile;
    if (std::memcmp(h.formType, "WAVE", 4) != 0 && std::memcmp(h.formType, "wave", 4) != 0)
        return kWavNotWave;
    if (std::memcmp(h.fmtId, "FMT ", 4) != 0 && std::memcmp(h.fmtId, "fmt ", 4) != 0)
        return kWavNoFmt;
    if (h.wFormatTag != 1) return kWavNotPcm;

    // 64-bit positions: a chunk length near 4 GB must not wrap.
    std::uint64_t at = kFormatBodyEnd;
    // The "fact" length sits at offsets 40 to 43, inside the 44 bytes tested above. A "fact" body
    // of 4 bytes moves the search start from 36 to 36 + 8 + 4 = 48.
    if (IdAt(bytes, size, kFormatBodyEnd, "fact")) {
        at += kChunkHeader + Get32(bytes + kFormatBodyEnd + 4);
    }
    for (int i = 0; i < kDataSearchPositions; ++i, ++at) {
        // The id and its length must both lie inside the file.
        if (at > size || size - at < kChunkHeader) return kWavNoDataChunk;
        // For an 18-byte format body, positions 36 and 37 miss and 38 matches, so the samples
        // start at 46.
        const auto p = static_cast<std::size_t>(at);
        if (IdAt(bytes, size, p, "data") || IdAt(bytes, size, p, "DATA")) {
            layout.datalen = Get32(bytes + p + 4);
            layout.dataStart = p + kChunkHeader;
            const std::uint64_t end = static_cast<std::uint64_t>(layout.dataStart) + layout.datalen;
            // Only the end is clipped; datalen keeps the stated value. In a 500-byte file whose
            // samples start at 44 and claim 1000 bytes, dataEnd is 500, not 1044.
            layout.dataEnd = end > size ? size : static_cast<std::size_t>(end);
            return kWavOk;
        }
    }
    return kWavNoDataChunk;
}

int OpenWavFile(const std::string& path, const std::function<void(std::string_view)>& status,
                IMessageBoxService& boxes, PlayWavFile& file) {
    // Assigning a fresh object also closes whatever file the caller's object still held from an
    // earlier call.
    file = PlayWavFile{};
    char text[512];
    if (!file.mapping.OpenFile(path)) {
        std::snprintf(text, sizeof text, "::WAVE ファイルのオープンに失敗しました。 (%s)",
                      path.c_str());
        status(text);
        return kWavCannotOpen;
    }
    std::snprintf(text, sizeof text, "::WAVE ファイルをオープンしました。 hwavFile=%ld",
                  static_cast<long>(file.mapping.fd()));
    status(text);
    if (!file.mapping.Map()) {
        file.mapping.Close();
        status("::WAVE ファイルのメモリーマップに失敗しました。。");
        return kWavCannotOpen;
    }

    const int rc = ReadWavLayout(file.mapping.data(), file.mapping.size(), file.layout);
    if (rc == kWavOk) {
        std::snprintf(text, sizeof text, "::WAVEファイルヘダー読み込みました。datalen=%d",
                      static_cast<int>(file.layout.datalen));
        status(text);
        return kWavOk;
    }
    // A missing data chunk leaves the file open for the caller to close.
    if (rc == kWavNoDataChunk) return rc;
    file.mapping.Close();
    switch (rc) {
    case kWavNotRiff:
        status("::WAVEファイルがRIFF形式ではありません。");
        break;
    case kWavNotWavFile:
        status("::WAVEファイルではありません。");
        break;
    case kWavNotWave:
        status("::WAVEファイルがWAVE形式ではありません。");
        break;
    case kWavNoFmt:
        status("::WAVEファイルがFMT形式ではありません。");
        break;
    case kWavNotPcm:
        status("::WAVEファイルのデータがPCMではありません。（暫定）");
        // Shown by the play thread: it must not wait for the UI thread.
        boxes.ShowWithoutWaiting(
            ":WAVEファイルのデータがPCMではありません。\nPCM 形式のファイルを選択してください",
            kCaption, MB_OK);
        break;
    default:
        break;
    }
    return rc;
}

}  // namespace km7t
