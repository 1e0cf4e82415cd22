#pragma once
// An INI file's bytes as a list of lines, read and changed the way the
// Windows profile functions do, while every byte the program does not
// change stays exactly as it was: line ends, blank lines, comments, lines
// that are neither sections nor keys, bytes that are not valid text, the
// order, a byte-order mark.
//
//  - A line whose first non-blank character is "[" and that holds a "]"
//    starts a section (the name is what stands between them, trimmed); a
//    line whose first non-blank character is ";" or "#" is a comment; any
//    other line with "=" is a key (name and value trimmed of blanks); every
//    other line is kept and otherwise ignored.
//  - Sections and keys compare without regard to ASCII letter case. With a
//    section or a key given twice, the first one counts (as on Windows).
//  - The text is UTF-8 when the file starts with a UTF-8 byte-order mark, or
//    is valid UTF-8 and holds non-ASCII text; otherwise (a new file too) it
//    is CP932. Values are read and written in the file's own encoding; at
//    this interface they are UTF-8.
//  - Set changes the value part of the key's line only (its name keeps its
//    spelling, its line end stays). A new key goes after the last non-blank
//    line of its section; a new section goes to the end of the file. New
//    lines end like the file's first line (LF in a new file).
//
// Pure: no I/O.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km7t {

class IniDocument {
public:
    enum class Encoding { Cp932, Utf8 };

    explicit IniDocument(std::string_view bytes = {});

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view utf8Value);

    // The file's bytes with the changes made.
    std::string Bytes() const;
    Encoding encoding() const { return m_encoding; }

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\r\n", "\n", "\r" or "" (the last line)
    };
    enum class Kind { Section, Key, Other };
    struct Parsed {
        Kind kind = Kind::Other;
        std::string name;      // section or key name, UTF-8
        std::size_t valueAt = 0;  // Key: where the value starts in the text
    };

    Parsed Parse(const Line& line) const;
    std::string Decode(std::string_view bytes) const;
    std::string Encode(std::string_view utf8) const;
    // Index of the first section header named `section`, or npos.
    std::size_t FindSection(std::string_view section) const;
    std::string NewLineEnd() const;

    std::string m_bom;
    std::vector<Line> m_lines;
    Encoding m_encoding = Encoding::Cp932;
};

}  // namespace km7t
