#include "FtpCommands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "platform/Cp932.h"

namespace km7t::ftp {

const char* ToString(ArgumentCheck check) {
    switch (check) {
    case ArgumentCheck::Ok: return "ok";
    case ArgumentCheck::Empty: return "empty";
    case ArgumentCheck::ControlCharacter: return "control character";
    case ArgumentCheck::InvalidUtf8: return "invalid UTF-8";
    case ArgumentCheck::NotCp932: return "no CP932 form";
    case ArgumentCheck::TooLong: return "too long";
    }
    return "?";
}

ArgumentCheck CheckText(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return ArgumentCheck::ControlCharacter;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Length and smallest code point of the sequence (no overlong forms,
        // no surrogates, nothing above U+10FFFF).
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1Fu, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0Fu, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07u, min = 0x10000;
        } else {
            return ArgumentCheck::InvalidUtf8;
        }
        if (i + len > s.size()) return ArgumentCheck::InvalidUtf8;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0u) != 0x80u) return ArgumentCheck::InvalidUtf8;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return ArgumentCheck::InvalidUtf8;
        if (cp >= 0x80 && cp <= 0x9F) return ArgumentCheck::ControlCharacter;
        i += len;
    }
    return ArgumentCheck::Ok;
}

std::string FormatCommand(std::string_view verb, std::string_view arg) {
    std::string line(verb);
    if (!arg.empty()) {
        line += ' ';
        line.append(arg);
    }
    line += "\r\n";
    return line;
}

ArgumentCheck PrepareArgument(std::string_view verb, std::string_view utf8, bool toCp932,
                              bool allowEmpty, std::string& out) {
    out.clear();
    if (utf8.empty() && !allowEmpty) return ArgumentCheck::Empty;
    if (const ArgumentCheck c = CheckText(utf8); c != ArgumentCheck::Ok) return c;
    std::string sent;
    if (toCp932) {
        sent = Utf8ToCp932(utf8);
        // A character CP932 lacks becomes "?": the way back shows it.
        if (Cp932ToUtf8(sent) != utf8) return ArgumentCheck::NotCp932;
    } else {
        sent.assign(utf8);
    }
    // CP932 trail bytes are 0x40 and above, so the converted text holds no
    // control byte either; checked anyway, as this is the last gate.
    for (const char ch : sent) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) return ArgumentCheck::ControlCharacter;
    }
    if (verb.size() + 1 + sent.size() + 2 > kMaxCommandBytes) return ArgumentCheck::TooLong;
    out = std::move(sent);
    return ArgumentCheck::Ok;
}

std::optional<std::uint16_t> ParsePasvPort(std::string_view text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The reply code itself is not part of the group.
    const std::size_t from = text.size() > 4 ? 4 : text.size();
    for (std::size_t start = from; start < text.size(); ++start) {
        if (!isDigit(text[start]) || (start > from && isDigit(text[start - 1]))) continue;
        std::array<unsigned, 6> n{};
        std::size_t p = start;
        bool ok = true;
        for (std::size_t k = 0; k < n.size() && ok; ++k) {
            if (k > 0) {
                if (p >= text.size() || text[p] != ',') {
                    ok = false;
                    break;
                }
                ++p;
            }
            std::size_t digits = 0;
            unsigned v = 0;
            while (p < text.size() && isDigit(text[p]) && digits < 4) {
                v = v * 10 + static_cast<unsigned>(text[p] - '0');
                ++p, ++digits;
            }
            if (digits == 0 || digits > 3 || v > 255) ok = false;
            n[k] = v;
        }
        if (!ok || (p < text.size() && isDigit(text[p]))) continue;
        const unsigned port = n[4] * 256 + n[5];
        if (port == 0) return std::nullopt;
        return static_cast<std::uint16_t>(port);
    }
    return std::nullopt;
}

std::string PartialUploadName(std::string_view finalName) {
    return std::string(finalName) + ".part";
}

bool IsIpv4Literal(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    const std::string s(text);
    in_addr a{};
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

std::string Printable(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (const char ch : text.substr(0, maxBytes)) {
        const auto b = static_cast<unsigned char>(ch);
        out += (b >= 0x20 && b < 0x7F) ? ch : '?';
    }
    return out;
}

int EffectiveTimeoutSeconds(int configured) {
    constexpr int kDefaultSeconds = 10;
    constexpr int kLongestSeconds = 3600;
    return configured <= 0 ? kDefaultSeconds : std::min(configured, kLongestSeconds);
}

}  // namespace km7t::ftp
