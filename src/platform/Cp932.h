#pragma once
// Conversion between the UTF-8 text the program holds in memory and the
// Shift-JIS (code page 932) bytes of the INI file, the log, the monitor file
// and the texts of the shared block.
//
// Rule for text that does not convert:
//  - UTF-8 -> CP932: a character that CP932 cannot represent, and a byte that
//    is not valid UTF-8, each become one "?" byte.
//  - CP932 -> UTF-8: a byte or byte pair that is not valid CP932 becomes
//    U+FFFD (the replacement character).
// Both directions are total: they never fail and never drop the rest of the
// text. Thread-safe (every call uses its own iconv descriptor state).
#include <cstddef>
#include <string>
#include <string_view>

namespace km7t {

std::string Utf8ToCp932(std::string_view utf8);
std::string Cp932ToUtf8(std::string_view cp932);

// Number of bytes `utf8` occupies once converted to CP932.
std::size_t Cp932Length(std::string_view utf8);

// The longest prefix of `utf8` whose CP932 form is at most `maxBytes` bytes,
// cut between characters (never inside a double-byte character).
std::string CutToCp932Bytes(std::string_view utf8, std::size_t maxBytes);

// The longest prefix of the CP932 text `cp932` of at most `maxBytes` bytes
// that ends on a character boundary (a lead byte is never left without its
// trail byte).
std::string_view CutCp932(std::string_view cp932, std::size_t maxBytes);

// True when every character of `utf8` is one byte in CP932: ASCII and the
// half-width katakana (U+FF61..U+FF9F). Kanji, kana and full-width letters are
// two bytes and give false. So do characters CP932 has no form for (emoji,
// most other scripts) and bytes that are not valid UTF-8: such text could not
// be sent as CP932 at all. The empty text is single-byte.
bool IsSingleByteCp932(std::string_view utf8);

}  // namespace km7t
