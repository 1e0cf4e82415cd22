// The WAV header reader and the in-place cut of trailing silence on any file
// contents: the header is accepted only in the recorder's own shape, and a
// cut that succeeds leaves a file whose length fields match its size.
#include <sys/stat.h>

#include <cstring>

#include "FuzzSupport.h"
#include "audio/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace km7t;
    fuzz::Input in(data, size);
    const std::uint64_t cut = (static_cast<std::uint64_t>(in.Byte()) << 8 | in.Byte()) << (in.Byte() & 7);
    const std::string_view bytes = in.Rest();
    const auto file = fuzz::ScratchDir() / "recording.wav";
    fuzz::WriteFile(file, bytes);

    WaveFormatRecord format{};
    std::uint32_t riff = 0, dataLength = 0;
    const bool isWav = ReadWavHeader(file, format, riff, dataLength);
    FUZZ_CHECK(!isWav || (bytes.size() >= kWavHeaderSize && bytes.substr(0, 4) == "RIFF" &&
                          bytes.substr(38, 4) == "data"));

    std::uint64_t before = 0;
    const CutResult r = CutTrailingBytes(file, cut, &before);
    struct stat st {};
    FUZZ_CHECK(::stat(file.c_str(), &st) == 0);
    const auto after = static_cast<std::uint64_t>(st.st_size);
    FUZZ_CHECK(before == bytes.size());
    if (r == CutResult::kOk) {
        FUZZ_CHECK(after == bytes.size() - cut && after >= kWavHeaderSize);
        const std::string now = fuzz::ReadFile(file);
        std::uint32_t riffNow, dataNow;
        std::memcpy(&riffNow, now.data() + kRiffLengthOffset, 4);
        std::memcpy(&dataNow, now.data() + kDataLengthOffset, 4);
        FUZZ_CHECK(dataNow == after - kWavHeaderSize && riffNow == after - 8);
        // The sound before the cut is untouched.
        FUZZ_CHECK(now.substr(kWavHeaderSize) == bytes.substr(kWavHeaderSize, after - kWavHeaderSize));
    } else {
        FUZZ_CHECK(after == bytes.size() && fuzz::ReadFile(file) == bytes);
    }
    return 0;
}
