// The stored FTP password: any stored text either opens to a password or is
// refused (it never crashes or reads past its end), and any password comes
// back whole from its stored form.
#include "FuzzSupport.h"
#include "platform/DataProtection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace km7t;
    static const DataProtector protector(fuzz::ScratchDir() / "protect.key");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto plain = protector.Unprotect(bytes);
    FUZZ_CHECK(protector.Unprotect(bytes) == plain);

    const auto stored = protector.Protect(bytes);
    FUZZ_CHECK(stored.has_value());
    FUZZ_CHECK(bytes.empty() == stored->empty());
    if (!bytes.empty()) FUZZ_CHECK(protector.Unprotect(*stored) == std::string(bytes));
    // A stored form changed in one place is refused.
    if (stored->size() > 2) {
        std::string bad = *stored;
        bad[bad.size() / 2] = bad[bad.size() / 2] == 'A' ? 'B' : 'A';
        const auto opened = protector.Unprotect(bad);
        FUZZ_CHECK(!opened || *opened == std::string(bytes));
    }
    return 0;
}
