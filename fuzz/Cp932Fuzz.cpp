// The CP932 conversions on any bytes: decoding yields valid UTF-8, encoding
// and the length agree, the cut functions stay within their limits and on
// character boundaries, and text that decoded cleanly survives a round trip.
#include <cstring>

#include "FuzzSupport.h"
#include "platform/Cp932.h"

namespace {

bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Length of the UTF-8 character starting at `s[0]` (1 for a stray byte).
std::size_t CharLength(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return n <= s.size() ? n : 1;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace km7t;
    fuzz::Input in(data, size);
    const std::size_t limit = in.Byte();
    const std::string_view bytes = in.Rest();

    // Bytes read from a file, decoded.
    const std::string utf8 = Cp932ToUtf8(bytes);
    FUZZ_CHECK(ValidUtf8(utf8));
    FUZZ_CHECK(Cp932ToUtf8(bytes) == utf8);

    // The same bytes taken as UTF-8 text from the program (any bytes: a stray
    // byte becomes "?").
    for (const std::string_view text : {bytes, std::string_view(utf8)}) {
        const std::string encoded = Utf8ToCp932(text);
        FUZZ_CHECK(Cp932Length(text) == encoded.size());
        const std::string cut = CutToCp932Bytes(text, limit);
        FUZZ_CHECK(text.substr(0, cut.size()) == cut);
        FUZZ_CHECK(Cp932Length(cut) <= limit);
        if (cut.size() < text.size() && ValidUtf8(text)) {
            // The cut stops only where the next character would not fit.
            const std::string_view next = text.substr(cut.size(), CharLength(text.substr(cut.size())));
            FUZZ_CHECK(Cp932Length(std::string(cut) + std::string(next)) > limit);
        }
    }

    // Cutting CP932 bytes never leaves a lead byte without its trail byte.
    const std::string_view cp = CutCp932(bytes, limit);
    FUZZ_CHECK(cp.size() <= limit && cp.size() <= bytes.size());
    FUZZ_CHECK(bytes.substr(0, cp.size()) == cp);
    std::size_t i = 0;
    while (i < cp.size()) i += IsLeadByte(static_cast<unsigned char>(cp[i])) ? 2 : 1;
    FUZZ_CHECK(i == cp.size());
    if (cp.size() < bytes.size() && cp.size() + 1 <= limit) {
        // Only a double-byte character (or a lone lead byte at the end) is cut off.
        FUZZ_CHECK(IsLeadByte(static_cast<unsigned char>(bytes[cp.size()])));
    }

    // Text that decoded without a replacement character comes back the same
    // after one more round (CP932 has duplicate codes, so the bytes may differ
    // on the first round; the text may not).
    if (utf8.find("\xEF\xBF\xBD") == std::string::npos) {
        const std::string again = Cp932ToUtf8(Utf8ToCp932(utf8));
        FUZZ_CHECK(again == utf8);
    }
    return 0;
}
