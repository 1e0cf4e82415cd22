#pragma once
// Reading a WAV file for playback: the file is mapped whole, read-only, and
// its header is looked at in place; the playback engine copies its blocks
// straight from the mapping.
//
// The header tests are those of the recorder's playback: "RIFF" (upper case
// only), a RIFF length above 40, "WAVE"/"wave", "fmt "/"FMT ", PCM (format
// tag 1); then the format body is taken to be 16 bytes long, a "fact" chunk
// right after it is skipped, and "data"/"DATA" is looked for byte by byte
// (at most 100 positions), so the recorder's own 18-byte format chunk is
// found two bytes further on.
//
// Every read stays inside the file: a file too short to hold a header and a
// data chunk header (44 bytes) is not a WAV file, a search that runs off the
// end finds no data chunk, and the sound ends at the end of the file when
// the data length claims more.
//
// Pure functions and a plain RAII owner; callable from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/MessageBoxService.h"

namespace km7t {

// An open, read-only, whole-file mapping of a regular file. Owns the file
// descriptor and the mapping; both go with the object (or Close).
class WavMapping {
public:
    WavMapping() = default;
    ~WavMapping() { Close(); }
    WavMapping(WavMapping&& other) noexcept;
    WavMapping& operator=(WavMapping&& other) noexcept;
    WavMapping(const WavMapping&) = delete;
    WavMapping& operator=(const WavMapping&) = delete;

    // Opens `path` for reading. False with errno's text in error().
    bool OpenFile(const std::string& path);
    // Maps the open file whole. False (the file stays open) when it is not
    // a regular file, is empty, or cannot be mapped.
    bool Map();
    void Close();

    bool isOpen() const { return m_fd >= 0; }
    bool isMapped() const { return m_view != nullptr; }
    int fd() const { return m_fd; }
    const std::uint8_t* data() const { return m_view; }
    std::size_t size() const { return m_size; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    const std::uint8_t* m_view = nullptr;
    std::size_t m_size = 0;
    std::string m_error;
};

// The first 40 bytes of the file, as the playback takes them.
#pragma pack(push, 2)
struct WavHeaderCopy {
    char riffId[4];
    std::uint32_t riffLength;  // "Filesize"
    char formType[4];
    char fmtId[4];
    std::uint32_t fmtLength;
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    char following[4];  // the four bytes after a 16-byte format body
};
#pragma pack(pop)
static_assert(sizeof(WavHeaderCopy) == 40);

// The smallest file the header tests can pass: a 36-byte RIFF and format
// header and an 8-byte data chunk header.
constexpr std::size_t kMinPlayableWavSize = 44;

// Where the sound lies in a file's bytes.
struct WavLayout {
    WavHeaderCopy header{};
    std::uint32_t datalen = 0;    // the data chunk's length as the file states it
    std::size_t dataStart = 0;    // offset of the first sample byte
    std::size_t dataEnd = 0;      // one past the last, never past the file's end
};

// Results of the header tests, OpenWavFile's codes.
enum WavReadResult : int {
    kWavOk = 0,
    kWavCannotOpen = -1,   // cannot be opened or mapped
    kWavNotRiff = -2,
    kWavNotWavFile = -3,   // RIFF length 40 or less, or shorter than 44 bytes
    kWavNotWave = -4,
    kWavNoFmt = -5,
    kWavNotPcm = -6,
    kWavNoDataChunk = -7,
};

// The header tests over `size` bytes at `bytes`: kWavOk with `layout` set,
// or kWavNotRiff ... kWavNoDataChunk. Reads nothing outside the bytes.
int ReadWavLayout(const std::uint8_t* bytes, std::size_t size, WavLayout& layout);

// A WAV file opened for playback: the mapping and where its sound lies.
struct PlayWavFile {
    WavMapping mapping;
    WavLayout layout;
    const std::uint8_t* dataBegin() const { return mapping.data() + layout.dataStart; }
    const std::uint8_t* dataEnd() const { return mapping.data() + layout.dataEnd; }
};

// Opens and maps `path` and runs the header tests, writing each step's
// status text through `status`. 0 with `file` ready; -1 when the file
// cannot be opened or mapped; -2 ... -7 for a failed header test (its status
// text written; for -6 also the message box, shown without waiting, as the
// play thread reports). On -1 ... -6 `file` holds nothing; on -7 the file
// stays open and mapped (the caller closes it, as CloseWaveFile does).
int OpenWavFile(const std::string& path, const std::function<void(std::string_view)>& status,
                IMessageBoxService& boxes, PlayWavFile& file);

}  // namespace km7t
