#include "CMonitorFileOpe.h"

// SimpleIni's narrow form without any conversion: the document holds the
// file's CP932 bytes as they are, and this file converts texts from UTF-8.
// The template bodies are instantiated here (as in platform/ProfileIni.cpp).
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/Cp932.h"
#include "platform/IniText.h"

namespace km7t {
namespace {

constexpr const char* kSection = "Memo";

std::optional<std::string> ReadAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;  // e.g. a folder where the file should be
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Rewrites the existing file in place: the watching application keeps
// watching the same file, and a file that vanished meanwhile is not created.
bool WriteAll(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::close(fd) == 0 && ok;
}

// SimpleIni ends lines with "\n" here; the file's lines end in CR LF. CP932
// never uses the byte 0x0A inside a character, so this is safe on its text.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

struct CMonitorFileOpe::Document {
    Document() {
        ini.SetUnicode(false);
        ini.SetMultiKey(false);
        ini.SetMultiLine(false);
        ini.SetSpaces(true);
    }
    CSimpleIniA ini;  // case-insensitive (ASCII) sections and keys
};

CMonitorFileOpe::CMonitorFileOpe(MonitorFileParts parts)
    : m_messageBoxes(parts.messageBoxes),
      m_sleeper(parts.sleeper),
      m_document(std::make_unique<Document>()) {}

CMonitorFileOpe::~CMonitorFileOpe() = default;

bool CMonitorFileOpe::MonitorFileExists() {
    std::error_code ec;
    // Anything by that name counts, as with the platform's file search; a
    // folder there then fails at reading or writing, with its own message.
    if (!m_path.empty() && std::filesystem::exists(m_path, ec)) return true;
    m_messageBoxes.MessageBox(kMonitorFileMissingText, kCaption, MB_OK);
    return false;
}

int CMonitorFileOpe::InitMonitorFile(const MonitorConfig& config) {
    m_config = config;
    if (config.use == 0) return 0;  // the path of an earlier set-up is kept
    m_path = config.folder + "/" + kMonitorFileName;
    if (!MonitorFileExists()) return -1;

    const auto bytes = ReadAll(m_path);
    // Loading into the same document merges: keys read replace the values
    // held, keys not in the file keep theirs.
    const bool ok = bytes && m_document->ini.LoadData(WithoutUnclosedSectionLines(*bytes)) >= 0 &&
                    SetAndSave({{"Memo0", kMonitorIdle},
                                {"Memo1", config.extensionNumber},
                                {"Memo2", config.baseNumber}});
    if (ok) return 0;
    ReportError(true);
    return -1;
}

int CMonitorFileOpe::WriteMonitorStatus(std::string_view text) {
    if (m_config.use == 0) return 0;
    if (!MonitorFileExists()) return -1;
    if (SetAndSave({{"Memo0", text}})) return 0;
    ReportError(true);
    return -1;
}

int CMonitorFileOpe::ClearMonitorFile() {
    if (!MonitorFileExists()) return -1;
    if (SetAndSave({{"Memo0", ""}, {"Memo1", ""}, {"Memo2", ""}})) return 0;
    ReportError(false);
    return -1;
}

bool CMonitorFileOpe::SetAndSave(
    std::initializer_list<std::pair<const char*, std::string_view>> values) {
    auto& ini = m_document->ini;
    for (const auto& [key, value] : values) {
        // Existing keys keep their place; new ones go to the end of [Memo].
        if (ini.SetValue(kSection, key, Utf8ToCp932(value).c_str()) < 0) return false;
    }
    std::string text;
    if (ini.Save(text, false) < 0) return false;
    // A key of the unnamed section may begin with the bytes of a UTF-8
    // byte-order mark (the file held them after its first line). Written at
    // the very start they would read back as a mark and the key would change;
    // a line end first keeps them a key.
    if (text.starts_with("\xEF\xBB\xBF")) text = "\n" + text;
    return WriteAll(m_path, WithCrLf(text));
}

void CMonitorFileOpe::ReportError(bool pause) {
    m_messageBoxes.MessageBox(kMonitorFileErrorText, kCaption, MB_OK);
    if (pause) m_sleeper.Sleep(std::chrono::milliseconds(1));
}

}  // namespace km7t
