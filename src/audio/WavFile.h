#pragma once
// The recorder's WAV files: a 46-byte header (RIFF, an 18-byte "fmt "
// chunk, "data"; settings/WavHeader.h), then the interleaved frames. No
// other chunk.
//
// The writer keeps both length fields current after every append, so a file
// left behind by a crash or a power loss is a valid WAV holding everything
// up to the last written buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/SettingsRecord.h"
#include "settings/WavHeader.h"

namespace km7t {

class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Replaces any file at `path` by a new one holding the header with
    // lengths 0. False when the file cannot be made or written.
    bool Create(const std::filesystem::path& path, const WaveFormatRecord& format);
    // Appends frames, then brings both length fields up to date. False when
    // any write fails: the file is then cut to the whole frames that reached
    // it, its lengths say so, and every later Append fails without writing
    // (error() tells why).
    bool Append(const void* data, std::size_t size);
    // Finishes the file in the order a RIFF writer leaves its chunks: the
    // data chunk's length, then the RIFF chunk's length, then the close
    // (which reports a write the kernel could not complete). Each length
    // is written again although Append keeps both current: this is the
    // last chance to learn that the file cannot take them.
    enum class FinishResult {
        kOk,
        kDataChunkFailed,  // the data length could not be written
        kRiffChunkFailed,  // the RIFF length could not be written, or the close failed
    };
    FinishResult Finish();
    // Closes the file; false when closing reports an error.
    bool Close();

    bool isOpen() const { return m_fd >= 0; }
    bool failed() const { return m_failed; }
    std::uint32_t dataLength() const { return m_dataLength; }
    const std::string& error() const { return m_error; }

private:
    // Ends writing after a failed write: keeps `keptBytes` more frames.
    void Fail(std::size_t keptBytes);

    int m_fd = -1;
    std::uint32_t m_dataLength = 0;
    std::uint16_t m_blockAlign = 1;
    bool m_failed = false;
    std::string m_error;
};

// Cutting the trailing silence off a finished file in place: the file is
// truncated by `cutBytes` and both length fields are rewritten; the sound
// data is never copied, so the time does not grow with the file.
//
// Before anything is cut the header is walked as a RIFF reader walks it,
// and every step that fails is reported (`faults`, in walking order). A file
// with any fault is left as it is: its header is not the writer's, so the
// length fields are not where the cut would write them.
enum class CutResult {
    kOk,
    kTooLarge,           // the file is 0x7FFFFFFF bytes or more
    kTooShort,           // the file is not longer than the cut
    kOpenFailed,         // cannot be opened for update
    kHeaderUnreadable,   // not even the RIFF header can be read
    kNotWav,             // the walk failed at one step or more (see faults)
    kWriteFailed,        // truncating or rewriting the lengths failed
};
enum class WavHeaderFault {
    kNoRiffChunk,   // no RIFF chunk of form "WAVE" at the start
    kNoFmtChunk,    // no "fmt " chunk after it
    kFmtPastRiff,   // the "fmt " chunk runs past the end of the RIFF chunk
    kNoDataChunk,   // no "data" chunk right after the 18-byte "fmt " chunk
    kDataPastRiff,  // the "data" chunk runs past the end of the RIFF chunk
};
CutResult CutTrailingBytes(const std::filesystem::path& file, std::uint64_t cutBytes,
                           std::uint64_t* fileLength = nullptr,
                           std::vector<WavHeaderFault>* faults = nullptr);

}  // namespace km7t
