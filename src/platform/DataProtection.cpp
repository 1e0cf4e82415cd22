/*
 * Turns a secret into base64 text and back, using AES-256-GCM from OpenSSL under a key kept in a
 * file. Protect reads the key, creating it only when the file is absent, then packs nonce,
 * ciphertext and tag into one buffer and encodes it. Unprotect takes the same layout apart, but
 * needs a key that already exists. A failed step in either gives std::nullopt. The object holds
 * only the path of the key file, so the key is read anew for a call and wiped when the call
 * returns.
 */
#include "DataProtection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace km7t {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeySize = 32;
// This is the IV length GCM has by default in OpenSSL, so neither Protect nor Unprotect sets a
// length on its context. The three sizes also fix the stored layout: changing one makes values
// already stored unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

enum class KeyRead { kOk, kMissing, kBad };

// Fills `key` only from a regular file of exactly kKeySize bytes. kMissing means ENOENT alone; a
// file that exists but cannot be opened, or has another size, is kBad. Callers rely on the
// difference, because only kMissing may lead to a new key.
KeyRead ReadKey(const fs::path& file, Key& key) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? KeyRead::kMissing : KeyRead::kBad;
    struct stat st {};
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    std::size_t got = 0;
    while (ok && got < kKeySize) {
        const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended early, after fstat had seen the full size; a partly
        // filled key must not count as read.
        if (n <= 0) {
            ok = false;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok ? KeyRead::kOk : KeyRead::kBad;
}

}  // namespace

bool DataProtector::TightenKeyFile() const {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path is not a regular file here and
    // the mode of its target stays as it is.
    if (::lstat(m_keyFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Any group or other bit counts: 0644 & 077 is 044, so the mode is narrowed, while 0600 gives
    // 0 and returns false.
    if ((st.st_mode & 077) == 0) return false;
    return ::chmod(m_keyFile.c_str(), 0600) == 0;
}

namespace {

// Creates the key file with a fresh random key. When another process created
// it first, its key is read instead.
bool CreateKey(const fs::path& file, Key& key) {
    std::error_code ec;
    const fs::path dir = file.parent_path();
    if (!dir.empty() && !fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return false;
        // Only the folder made here is closed to others; folders that were
        // there before keep their modes.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return false;
    }

    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return false;
    // O_EXCL makes creation the deciding step between processes: one wins, and the others get
    // EEXIST and take the winner's key in place of the random bytes they drew.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return ReadKey(file, key) == KeyRead::kOk;
        return false;
    }
    // The umask can take bits away from the mode passed to open, even the owner's; fchmod sets
    // exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < key.size()) {
        const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The key must reach the disk before Protect returns a value that depends on it.
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    // A partial file left behind would read as kBad from then on, and Protect would never replace
    // it.
    if (!ok) ::unlink(file.c_str());
    return ok;
}

std::string Base64Encode(const std::vector<unsigned char>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock also writes a terminating NUL that its result does not count; it falls on
    // the string's own terminator. For 33 bytes, 4 * (35 / 3) gives 44 characters.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64: whole groups of four, padding only at the end, no other
// characters, and unused bits of the last group zero (so every byte string
// has exactly one accepted form).
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
    const std::string_view data = text.substr(0, text.size() - pad);
    for (char c : data) {
        if (Base64Value(c) < 0) return std::nullopt;
    }
    // With padding, the last character carries bits that belong to no byte: 2 for one "=", 4 for
    // two. "TQ==" passes, as Q is 16 and 16 & 0x0F is 0; "TR==" fails, as R is 17.
    if (pad > 0) {
        const int last = Base64Value(data.back());
        if ((pad == 1 && (last & 0x03) != 0) || (pad == 2 && (last & 0x0F) != 0)) {
            return std::nullopt;
        }
    }
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) != out.size()) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes, so "TQ==" yields 3 bytes, and the 2 for the
    // padding are cut off here.
    out.resize(out.size() - pad);
    return out;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

}  // namespace

DataProtector::DataProtector(std::filesystem::path keyFile) : m_keyFile(std::move(keyFile)) {}

std::filesystem::path DataProtector::DefaultKeyFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the result would then depend on the working
    // directory.
    if (xdg && *xdg == '/') return fs::path(xdg) / "km7t" / "protect.key";
    fs::path home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
            found->pw_dir) {
            home = found->pw_dir;
        }
    }
    return home / ".config" / "km7t" / "protect.key";
}

std::optional<std::string> DataProtector::Protect(std::string_view plain) const {
    // Empty text needs no key and creates none. Unprotect refuses an empty stored form, so a
    // caller has to handle that case itself.
    if (plain.empty()) return std::string();

    KeyHolder k;
    switch (ReadKey(m_keyFile, k.key)) {
        case KeyRead::kOk:
            break;
        case KeyRead::kMissing:
            if (!CreateKey(m_keyFile, k.key)) return std::nullopt;
            break;
        // An existing but unusable key file is left alone: a new key could not open the values
        // protected under the old one.
        case KeyRead::kBad:
            return std::nullopt;
    }

    // One buffer in stored order: 5 bytes of text take 12 + 5 + 16 = 33.
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    unsigned char* nonce = out.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &finalLen) != 1 ||
        static_cast<std::size_t>(len + finalLen) != plain.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) !=
            1) {
        return std::nullopt;
    }
    return Base64Encode(out);
}

std::optional<std::string> DataProtector::Unprotect(std::string_view stored) const {
    const auto bytes = Base64Decode(stored);
    // Exactly 28 bytes pass this check and stand for an empty ciphertext; anything shorter would
    // make the subtraction for cipherSize wrap around.
    if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;

    KeyHolder k;
    if (ReadKey(m_keyFile, k.key) != KeyRead::kOk) return std::nullopt;

    const std::size_t cipherSize = bytes->size() - kNonceSize - kTagSize;
    const unsigned char* nonce = bytes->data();
    const unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = const_cast<unsigned char*>(cipher + cipherSize);

    std::string plain(cipherSize, '\0');
    auto* plainBytes = reinterpret_cast<unsigned char*>(plain.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    // The tag has to be set before EVP_DecryptFinal_ex, which compares it. Until that succeeds,
    // the decrypted bytes are unverified, so on failure they are wiped and not returned.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plainBytes, &len, cipher, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), plainBytes + len, &finalLen) != 1 ||
        static_cast<std::size_t>(len + finalLen) != cipherSize) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace km7t
