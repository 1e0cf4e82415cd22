#pragma once
// Small helpers shared by the fuzz harnesses: a private scratch folder per
// process, whole-file reads and writes, and a check that aborts with a
// message (so libFuzzer records the input as a finding).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace km7t::fuzz {

// A folder of this process's own, made once and reused by every input
// (libFuzzer runs inputs in one process, one after another).
inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/km7t-fuzz-XXXXXX";
        if (!::mkdtemp(templ.data())) std::abort();
        return std::filesystem::path(templ);
    }();
    return dir;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond)                     \
    do {                                     \
        if (!(cond)) ::km7t::fuzz::Fail(#cond); \
    } while (0)

// Takes bytes off the front of the input, for choices a harness makes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}
    std::uint8_t Byte() {
        if (m_rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    // Everything up to the next NUL (or the end), taken off the input.
    std::string_view Field() {
        const std::size_t n = m_rest.find('\0');
        const std::string_view f = m_rest.substr(0, n);
        m_rest.remove_prefix(n == std::string_view::npos ? m_rest.size() : n + 1);
        return f;
    }
    std::string_view Rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

}  // namespace km7t::fuzz
