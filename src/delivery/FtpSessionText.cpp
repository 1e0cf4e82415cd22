#include "delivery/FtpSessionText.h"

#include "delivery/FtpCommands.h"
#include "platform/Cp932.h"

namespace km7t::ftp {

std::string ShownFtpPath(std::string_view folder, std::string_view name) {
    std::string shown(folder);
    if (shown.empty() || shown.back() != '/') shown += '/';
    shown += name;
    return shown;
}

std::string FolderUrlPath(std::string_view folder) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(folder.size() * 3 + 1);
    // Every byte encoded: curl decodes the path once and sends it as it is,
    // so neither "/" nor a CP932 trail byte that looks like one ("\" is
    // 0x5C) is read by anyone before the server.
    for (const char ch : folder) {
        const auto c = static_cast<unsigned char>(ch);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    out += '/';
    return out;
}

std::string JoinFolder(std::string_view current, std::string_view folder) {
    if (folder.empty()) return std::string(current);
    if (folder.front() == '/') return std::string(folder);
    std::string joined(current);
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += folder;
    return joined;
}

std::optional<std::string> ParsePwdReply(std::string_view line) {
    if (line.size() < 4 || line.substr(0, 3) != "257" || (line[3] != ' ' && line[3] != '-'))
        return std::nullopt;
    const auto open = line.find('"', 4);
    if (open == std::string_view::npos) return std::nullopt;
    std::string folder;
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            folder += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            folder += '"';
            ++i;
        } else {
            if (folder.empty()) return std::nullopt;
            return folder;
        }
    }
    return std::nullopt;  // no closing quote
}

bool HasControlByte(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string NameToUtf8(std::string_view raw) {
    // CheckText reports a control character before it has seen all of the
    // text, but names with control characters are not entered anyway.
    if (CheckText(raw) == ArgumentCheck::Ok) return std::string(raw);
    return Cp932ToUtf8(raw);
}

}  // namespace km7t::ftp
