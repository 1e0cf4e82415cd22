// The INI file and the settings read from it, on any file contents: reading
// gives the same settings every time, every text fits its shared-block
// field, every number is within its listed values, and the settings come
// back unchanged once they have been written and read again (every start
// rewrites the file, so they must not drift from start to start).
#include <cstring>

#include "FuzzSupport.h"
#include "platform/Cp932.h"
#include "platform/DataProtection.h"
#include "platform/LogSink.h"
#include "platform/ProfileIni.h"
#include "settings/IniSettings.h"

namespace {

using namespace km7t;

bool Same(const SettingValues& a, const SettingValues& b) {
    for (const SettingKey& k : kSettingKeys) {
        if (k.text ? a.*(k.text) != b.*(k.text) : a.*(k.integer) != b.*(k.integer)) return false;
    }
    return true;
}

void CheckLimits(const SettingValues& v) {
    for (const SettingKey& k : kSettingKeys) {
        if (k.text) {
            FUZZ_CHECK(k.fieldSize == 0 || Cp932Length(v.*(k.text)) < k.fieldSize);
        } else if (k.kind == SettingKey::Kind::Port) {
            FUZZ_CHECK(v.*(k.integer) >= 0 && v.*(k.integer) <= 0xFFFF);
        } else {
            FUZZ_CHECK(v.*(k.integer) >= k.minValue && v.*(k.integer) <= k.maxValue);
        }
    }
}

SettingValues Read(IniStore& store) {
    SettingValues v = store.defaults();
    store.IniSettings(0, v, kAllParts);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string section(in.Field());
    const std::string key(in.Field());
    const std::string_view bytes = in.Rest();

    const auto dir = fuzz::ScratchDir();
    const auto ini = dir / "QVMKM7T.ini";
    fuzz::WriteFile(ini, bytes);

    // Lookups of any section and key, as the profile functions allow.
    {
        ProfileFile file(ini);
        const std::string a = file.GetString(section, key, "-");
        FUZZ_CHECK(a == file.GetString(section, key, "-"));
        FUZZ_CHECK(file.GetInt(section, key, 7) == file.GetInt(section, key, 7));
    }

    static const DataProtector protector(dir / "protect.key");
    MemoryLogSink log;
    IniStore store(ini, DefaultSettings(dir), protector, log);

    const SettingValues first = Read(store);
    CheckLimits(first);
    FUZZ_CHECK(Same(Read(store), first));

    // Written and read back twice: the second round changes nothing.
    SettingValues once = first;
    store.IniSettings(1, once, kAllParts);
    once = Read(store);
    CheckLimits(once);
    SettingValues twice = once;
    store.IniSettings(1, twice, kAllParts);
    twice = Read(store);
    FUZZ_CHECK(Same(twice, once));
    return 0;
}
