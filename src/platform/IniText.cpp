#include "IniText.h"

namespace km7t {

std::string WithoutUnclosedSectionLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        // The line end itself: CR LF, LF or a lone CR (SimpleIni's line ends).
        std::size_t next = end;
        if (next < text.size()) next += text.substr(next, 2) == "\r\n" ? 2 : 1;
        std::string_view line = text.substr(start, end - start);
        // SimpleIni skips a UTF-8 byte-order mark at the start of what it
        // reads, which is this line when every line before it was dropped.
        if (out.empty() && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        const std::size_t first = line.find_first_not_of(" \t");
        const bool unclosed = first != std::string_view::npos && line[first] == '[' &&
                              line.find(']', first) == std::string_view::npos;
        if (!unclosed) out.append(text.substr(start, next - start));
        start = next;
    }
    return out;
}

}  // namespace km7t
