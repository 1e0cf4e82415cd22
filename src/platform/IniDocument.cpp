/*
 * Splits an INI file into lines that each keep their own line end, answers lookups from them and
 * edits single lines, so Bytes can join the rest back unchanged. The constructor settles the
 * encoding once; after that m_lines holds text in the file's own encoding, and Decode and Encode
 * convert on the way out and in. Nothing is indexed: Get and Set parse the lines afresh through
 * FindSection and Parse, so an edit has no other state to keep in step.
 */
#include "IniDocument.h"

#include "Cp932.h"

namespace km7t {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t npos = std::string::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII letters only: bytes of multi-byte UTF-8 characters are never ASCII.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Tells UTF-8 from CP932 by structure: a lead byte fixes the length and the bytes after it must be
// 10xxxxxx. E3 81 82 passes as one three-byte character; 82 A0 fails at once, as 82 cannot start a
// character. Pure ASCII gives false, because it reads the same either way.
bool ValidUtf8WithNonAscii(std::string_view s) {
    bool nonAscii = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 1;
        if (c >= 0x80) {
            nonAscii = true;
            if (c >= 0xC2 && c <= 0xDF) n = 2;
            else if (c >= 0xE0 && c <= 0xEF) n = 3;
            else if (c >= 0xF0 && c <= 0xF4) n = 4;
            else return false;
            if (i + n > s.size()) return false;
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return nonAscii;
}

}  // namespace

IniDocument::IniDocument(std::string_view bytes) {
    if (bytes.starts_with(kBom)) {
        // Kept apart from the lines, or the first line would start with the mark and a "[" there
        // would not be seen as a section.
        m_bom = kBom;
        bytes.remove_prefix(kBom.size());
        m_encoding = Encoding::Utf8;
    } else if (ValidUtf8WithNonAscii(bytes)) {
        m_encoding = Encoding::Utf8;
    }
    // CR, LF and CR LF end lines; neither byte occurs inside a character of
    // CP932 or UTF-8.
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == npos) {
            m_lines.push_back(Line{std::string(bytes.substr(start)), ""});
            break;
        }
        // At the last byte substr yields one character, so a lone CR or LF there counts as one.
        // "a\r\nb" becomes "a" with "\r\n", then "b" with an empty end.
        const std::size_t next = bytes.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
        m_lines.push_back(Line{std::string(bytes.substr(start, end - start)),
                               std::string(bytes.substr(end, next - end))});
        start = next;
    }
}

std::string IniDocument::Decode(std::string_view bytes) const {
    return m_encoding == Encoding::Utf8 ? std::string(bytes) : Cp932ToUtf8(bytes);
}

std::string IniDocument::Encode(std::string_view utf8) const {
    return m_encoding == Encoding::Utf8 ? std::string(utf8) : Utf8ToCp932(utf8);
}

IniDocument::Parsed IniDocument::Parse(const Line& line) const {
    Parsed p;
    const std::string_view text = line.text;
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == npos) return p;
    if (text[first] == ';' || text[first] == '#') return p;
    if (text[first] == '[') {
        const std::size_t close = text.find(']', first);
        if (close == npos) return p;
        p.kind = Kind::Section;
        p.name = Decode(Trim(text.substr(first + 1, close - first - 1)));
        return p;
    }
    // Searching the undecoded bytes works because "=" (0x3D) lies below 0x40, where CP932 trail
    // bytes begin.
    const std::size_t eq = text.find('=');
    if (eq == npos) return p;
    p.kind = Kind::Key;
    p.name = Decode(Trim(text.substr(0, eq)));
    // An offset into the undecoded text, not into the decoded name, so Get and Set can cut the
    // line with it. In "a = 1" it is 4; in "a=" it equals the length, and the value is empty.
    p.valueAt = eq + 1;
    while (p.valueAt < text.size() && IsBlank(text[p.valueAt])) ++p.valueAt;
    return p;
}

std::size_t IniDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Parsed p = Parse(m_lines[i]);
        if (p.kind == Kind::Section && SameName(p.name, section)) return i;
    }
    return npos;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    const std::size_t at = FindSection(section);
    if (at == npos) return std::nullopt;
    for (std::size_t i = at + 1; i < m_lines.size(); ++i) {
        const Parsed p = Parse(m_lines[i]);
        // The next header ends the search, even if it repeats this section's name. Keys above the
        // first header belong to no section and are not found.
        if (p.kind == Kind::Section) break;
        if (p.kind == Kind::Key && SameName(p.name, key))
            return Decode(Trim(std::string_view(m_lines[i].text).substr(p.valueAt)));
    }
    return std::nullopt;
}

std::string IniDocument::NewLineEnd() const {
    for (const Line& l : m_lines)
        if (!l.end.empty()) return l.end;
    return "\n";
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view utf8Value) {
    const std::string eol = NewLineEnd();
    const std::string keyLine = Encode(key) + "=" + Encode(utf8Value);
    std::size_t at = FindSection(section);
    if (at == npos) {
        // Without this the new header would be glued to an unfinished last line.
        if (!m_lines.empty() && m_lines.back().end.empty()) m_lines.back().end = eol;
        m_lines.push_back(Line{"[" + Encode(section) + "]", eol});
        m_lines.push_back(Line{keyLine, eol});
        return;
    }
    // Starts at the header itself, so a section without content gets its key right below. With
    // "[a]", "x=1", a blank line and "[b]", it ends at "x=1" and the blank line still separates
    // the sections.
    std::size_t lastFilled = at;
    for (std::size_t i = at + 1; i < m_lines.size(); ++i) {
        const Parsed p = Parse(m_lines[i]);
        if (p.kind == Kind::Section) break;
        if (p.kind == Kind::Key && SameName(p.name, key)) {
            // The value part only: what stands before it, and a comment of
            // the line's end, are not told apart from the value on Windows
            // either, so the whole rest of the line is the value.
            Line& l = m_lines[i];
            // Keeps the spacing around "=": "a = 1" set to 2 gives "a = 2".
            l.text = l.text.substr(0, p.valueAt) + Encode(utf8Value);
            return;
        }
        if (Trim(m_lines[i].text).size() > 0) lastFilled = i;
    }
    if (m_lines[lastFilled].end.empty()) m_lines[lastFilled].end = eol;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), Line{keyLine, eol});
}

std::string IniDocument::Bytes() const {
    std::string out = m_bom;
    for (const Line& l : m_lines) out += l.text + l.end;
    return out;
}

}  // namespace km7t
