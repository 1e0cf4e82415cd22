#include "Cp932.h"

#include <iconv.h>

#include <cerrno>

namespace km7t {
namespace {

constexpr char kUnconvertible = '?';
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

bool IsCp932Lead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsCp932Trail(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Length of the well-formed UTF-8 character at the start of `s`, or 0 when
// its first byte does not begin one (stray continuation byte, overlong form,
// surrogate, value above U+10FFFF, or a sequence cut short).
std::size_t Utf8CharLength(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

// One iconv descriptor per thread and direction: a descriptor carries
// conversion state and must not be shared between threads. Both encodings are
// stateless, so the descriptor is only reset before each use.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of `in` as iconv accepts, appending to `out`. Returns
    // the number of input bytes consumed; stops at the first byte iconv
    // refuses (EILSEQ, EINVAL).
    std::size_t Convert(std::string_view in, std::string& out) {
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        while (inLeft > 0) {
            const std::size_t used = out.size();
            out.resize(used + inLeft * 2 + 16);
            char* outPtr = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t rc = ::iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const int err = errno;
            out.resize(out.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1)) break;
            if (err != E2BIG) break;
        }
        return in.size() - inLeft;
    }

private:
    iconv_t m_cd;
};

Converter& ToCp932() {
    thread_local Converter conv("CP932", "UTF-8");
    return conv;
}

Converter& FromCp932() {
    thread_local Converter conv("UTF-8", "CP932");
    return conv;
}

// Converts `utf8` and appends the CP932 bytes to `out`.
void AppendCp932(std::string_view utf8, std::string& out) {
    Converter& conv = ToCp932();
    while (!utf8.empty()) {
        if (conv.ok()) {
            utf8.remove_prefix(conv.Convert(utf8, out));
            if (utf8.empty()) break;
        }
        // The text at the front was refused: either a character CP932 lacks
        // (skip the whole character) or a byte that is not UTF-8 (skip it).
        // Without a converter only ASCII passes.
        const std::size_t len = Utf8CharLength(utf8);
        if (!conv.ok() && len == 1) {
            out.push_back(utf8[0]);
        } else {
            out.push_back(kUnconvertible);
        }
        utf8.remove_prefix(len == 0 ? 1 : len);
    }
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendCp932(utf8, out);
    return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    Converter& conv = FromCp932();
    while (!cp932.empty()) {
        if (conv.ok()) {
            cp932.remove_prefix(conv.Convert(cp932, out));
            if (cp932.empty()) break;
        }
        const auto b0 = static_cast<unsigned char>(cp932[0]);
        if (!conv.ok() && b0 < 0x80) {
            out.push_back(cp932[0]);
            cp932.remove_prefix(1);
            continue;
        }
        // An unassigned pair is replaced as a whole; a lead byte followed by
        // something that cannot be a trail byte (a line end, say) is replaced
        // alone so the byte after it survives.
        const bool pair = IsCp932Lead(b0) && cp932.size() >= 2 &&
                          IsCp932Trail(static_cast<unsigned char>(cp932[1]));
        out.append(kReplacementUtf8);
        cp932.remove_prefix(pair ? 2 : 1);
    }
    return out;
}

std::size_t Cp932Length(std::string_view utf8) {
    return Utf8ToCp932(utf8).size();
}

std::string CutToCp932Bytes(std::string_view utf8, std::size_t maxBytes) {
    std::string converted;
    converted.reserve(utf8.size());
    AppendCp932(utf8, converted);
    if (converted.size() <= maxBytes) return std::string(utf8);

    // Every character (or stray byte) converts on its own, so the lengths of
    // the pieces add up to the length of the whole.
    std::size_t taken = 0;   // UTF-8 bytes kept
    std::size_t length = 0;  // their CP932 length
    std::string piece;
    while (taken < utf8.size()) {
        const std::size_t len = Utf8CharLength(utf8.substr(taken));
        const std::size_t step = len == 0 ? 1 : len;
        piece.clear();
        AppendCp932(utf8.substr(taken, step), piece);
        if (length + piece.size() > maxBytes) break;
        length += piece.size();
        taken += step;
    }
    return std::string(utf8.substr(0, taken));
}

std::string_view CutCp932(std::string_view cp932, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < cp932.size()) {
        const std::size_t len = IsCp932Lead(static_cast<unsigned char>(cp932[end])) ? 2 : 1;
        // A lead byte at the very end of the text has no trail byte and is
        // dropped with the rest.
        if (end + len > cp932.size() || end + len > maxBytes) break;
        end += len;
    }
    return cp932.substr(0, end);
}

bool IsSingleByteCp932(std::string_view utf8) {
    Converter& conv = ToCp932();
    std::string converted;
    while (!utf8.empty()) {
        const std::size_t len = Utf8CharLength(utf8);
        if (len == 0) return false;
        if (len > 1) {
            // Converted alone, a character CP932 lacks stops the converter
            // before it, so it consumes less than the whole character.
            if (!conv.ok()) return false;
            converted.clear();
            if (conv.Convert(utf8.substr(0, len), converted) != len || converted.size() != 1)
                return false;
        }
        utf8.remove_prefix(len);
    }
    return true;
}

}  // namespace km7t
