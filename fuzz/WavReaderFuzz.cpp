// The playback's WAV header reader on any bytes: every read stays inside
// them (the address sanitizer watches the exact-size input), the answer is
// the same every time and the same from the mapped file, and an accepted
// file's sound lies inside it, right after its data chunk header.
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "audio/WavReader.h"

namespace {

bool SameLayout(const km7t::WavLayout& a, const km7t::WavLayout& b) {
    return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.datalen == b.datalen &&
           a.dataStart == b.dataStart && a.dataEnd == b.dataEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace km7t;
    WavLayout layout;
    const int rc = ReadWavLayout(data, size, layout);
    FUZZ_CHECK(rc == kWavOk || (rc <= kWavNotRiff && rc >= kWavNoDataChunk));
    WavLayout again;
    FUZZ_CHECK(ReadWavLayout(data, size, again) == rc && SameLayout(layout, again));

    if (rc == kWavOk) {
        FUZZ_CHECK(size >= kMinPlayableWavSize);
        FUZZ_CHECK(std::memcmp(data, "RIFF", 4) == 0 && layout.header.wFormatTag == 1);
        FUZZ_CHECK(layout.header.riffLength > 40);
        FUZZ_CHECK(layout.dataStart >= kMinPlayableWavSize && layout.dataStart <= size);
        FUZZ_CHECK(layout.dataStart <= layout.dataEnd && layout.dataEnd <= size);
        const std::size_t sound = layout.dataEnd - layout.dataStart;
        FUZZ_CHECK(sound == layout.datalen || (sound < layout.datalen && layout.dataEnd == size));
        const std::string_view id(reinterpret_cast<const char*>(data) + layout.dataStart - 8, 4);
        FUZZ_CHECK(id == "data" || id == "DATA");
    }

    // The same bytes as a file, opened and mapped as the engine opens them.
    const auto file = fuzz::ScratchDir() / "play.wav";
    fuzz::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    ScriptedMessageBox boxes;
    int statuses = 0;
    PlayWavFile opened;
    const int fileRc = OpenWavFile(file.string(), [&](std::string_view) { ++statuses; }, boxes,
                                   opened);
    // An empty file cannot be mapped.
    FUZZ_CHECK(fileRc == (size == 0 ? kWavCannotOpen : rc));
    FUZZ_CHECK(opened.mapping.isOpen() == (fileRc == kWavOk || fileRc == kWavNoDataChunk));
    if (fileRc == kWavOk) {
        FUZZ_CHECK(SameLayout(opened.layout, layout));
        FUZZ_CHECK(std::memcmp(opened.dataBegin(), data + layout.dataStart,
                               layout.dataEnd - layout.dataStart) == 0);
    }
    FUZZ_CHECK(boxes.shown().size() == (fileRc == kWavNotPcm ? 1u : 0u));
    FUZZ_CHECK(statuses >= 1);
    return 0;
}
