#pragma once
// Per-user protection of secrets stored in files (the FTP password).
//
// AES-256-GCM with a random 256-bit key kept in a file of mode 0600 that only
// the user can read; the key file (and its folder, mode 0700) is created on
// first use. The stored form is base64 of: 12-byte nonce, ciphertext, 16-byte
// tag. A fresh nonce is drawn for every Protect call.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace km7t {

class DataProtector {
public:
    explicit DataProtector(std::filesystem::path keyFile);

    // The default key file: $XDG_CONFIG_HOME/km7t/protect.key, or
    // $HOME/.config/km7t/protect.key.
    static std::filesystem::path DefaultKeyFile();

    // Protected stored form of `plain`; an empty text stays empty. Returns
    // std::nullopt when the key cannot be read or created.
    std::optional<std::string> Protect(std::string_view plain) const;

    // The plain text of a stored form, or std::nullopt when `stored` is not a
    // value this user's key protected (wrong base64, too short, tag mismatch,
    // no key file). A missing key file is never created by Unprotect.
    std::optional<std::string> Unprotect(std::string_view stored) const;

    const std::filesystem::path& keyFile() const { return m_keyFile; }

    // A key file others may read or write is narrowed to 0600. True when
    // its mode was wider (and the caller logs it); false when it was right,
    // or there is no key file yet.
    bool TightenKeyFile() const;

private:
    std::filesystem::path m_keyFile;
};

}  // namespace km7t
