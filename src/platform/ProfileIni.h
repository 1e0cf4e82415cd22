#pragma once
// Private-profile INI functions over IniDocument, which reads the file the
// way the Windows profile functions do and changes nothing but the lines of
// the keys written (see IniDocument.h for the rules).
//
// The file on disk is CP932 text, or UTF-8 where it already is; section, key
// and value strings at this interface are UTF-8. Sections and keys compare
// without regard to letter case. A missing file or key reads as the default.
// Writing creates the file, the section and the key as needed and keeps
// every other byte of the file; the file is replaced atomically (written
// beside it and renamed), so a crash never leaves a half-written INI file.
//
// Every call reads the file anew (as the Windows profile functions do); the
// functions are meant for the UI thread and are not synchronised with each
// other.
//
// A symbolic link in place of the file is followed only when the link and
// its target both belong to this user; a link of anyone else's makes the
// file unreadable and unwritable here (defaults are read, nothing is
// written). A new file is created with mode 0600 (it holds the protected
// FTP password); an existing one keeps its mode.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace km7t {

// One INI file loaded once, for reading and writing many keys in one go:
// the file is read at construction and written once by Save. The free
// functions below are single-key shorthands over it.
class ProfileFile {
public:
    explicit ProfileFile(std::filesystem::path file);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // False when the file exists but could not be read or parsed; reads then
    // give defaults and Save refuses to replace the file.
    bool loaded() const { return m_loaded; }

    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    std::int32_t GetInt(std::string_view section, std::string_view key,
                        std::int32_t defaultValue) const;
    bool SetString(std::string_view section, std::string_view key, std::string_view value);

    // Writes the file (atomically) when anything was set; true on success or
    // when there was nothing to write.
    bool Save();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::filesystem::path m_target;  // the file written: a link's target
    bool m_loaded = false;
    bool m_dirty = false;
};

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue,
                                    const std::filesystem::path& file);

// Reads a signed decimal integer. A missing key, an empty value, a value that
// does not start with a number (after blanks and an optional sign), or a
// number outside the signed 32-bit range reads as `defaultValue`. Trailing
// characters after the digits are ignored ("12abc" reads 12).
std::int32_t GetPrivateProfileInt(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue, const std::filesystem::path& file);

// Returns true when the file was written.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::filesystem::path& file);

}  // namespace km7t
