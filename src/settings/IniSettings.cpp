#include "IniSettings.h"

#include <string>

#include "platform/Cp932.h"
#include "platform/ProfileIni.h"

namespace km7t {

bool InPart(const SettingKey& key, int part) {
    return part == kAllParts || key.part == part;
}

IniStore::IniStore(std::filesystem::path iniFile, SettingValues defaults,
                   const DataProtector& protector, ILogSink& log)
    : m_iniFile(std::move(iniFile)), m_defaults(std::move(defaults)), m_protector(protector),
      m_log(log) {}

bool IniStore::FileExists() const {
    std::error_code ec;
    return std::filesystem::exists(m_iniFile, ec);
}

void IniStore::IniSettings(int write, SettingValues& values, int part) {
    // One reading of the file and at most one writing per call.
    ProfileFile file(m_iniFile);
    for (const SettingKey& k : kSettingKeys) {
        if (!InPart(k, part)) continue;
        if (write)
            Write(file, k, values);
        else
            Read(file, k, values);
    }
    // An INI file that cannot be written leaves the values in effect until
    // the program ends; nobody is told, as with the profile functions.
    if (write) file.Save();
}

// A hand-edited file can hold values the settings pages never produce. The
// rule applied here, once at reading so the settings, the pages and the
// shared block all see the same value:
//  - a text longer than its shared-block field is cut at a CP932 character
//    boundary so it fits the field with its terminator;
//  - an integer outside its listed values (RecMode 0..2, RecFormat 0..1,
//    RecAlarmDiskSpace 0..3, AutoRetransfer 0..1, FtpsMode 0..2) or a
//    negative time takes the default.
// Each such value is logged once per run, not at every reading.
void IniStore::Read(const ProfileFile& file, const SettingKey& k, SettingValues& values) {
    switch (k.kind) {
    case SettingKey::Kind::Text: {
        std::string v =
            file.GetString(k.section, k.key, m_defaults.*(k.text));
        if (k.fieldSize > 0 && Cp932Length(v) > k.fieldSize - 1) {
            ReportOnce(std::string("ini設定値が長いため切り詰めました。") + k.key + "=" + v);
            v = CutToCp932Bytes(v, k.fieldSize - 1);
        }
        values.*(k.text) = std::move(v);
        break;
    }
    case SettingKey::Kind::Password: {
        const std::string stored = file.GetString(k.section, k.key, "");
        // A value this user's key did not protect is a plain password, as files
        // written by hand or by older versions hold it.
        std::string plain = stored.empty() ? std::string() : m_protector.Unprotect(stored).value_or(stored);
        if (Cp932Length(plain) > k.fieldSize - 1) plain = CutToCp932Bytes(plain, k.fieldSize - 1);
        values.*(k.text) = std::move(plain);
        break;
    }
    case SettingKey::Kind::Port: {
        const std::int32_t v =
            file.GetInt(k.section, k.key, m_defaults.*(k.integer));
        values.*(k.integer) = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & 0xFFFFu);
        break;
    }
    case SettingKey::Kind::Int: {
        const std::int32_t def = m_defaults.*(k.integer);
        std::int32_t v = file.GetInt(k.section, k.key, def);
        if (v < k.minValue || v > k.maxValue) {
            ReportOnce(std::string("ini設定値が範囲外のため既定値を使用します。") + k.key + "=" +
                       std::to_string(v));
            v = def;
        }
        values.*(k.integer) = v;
        break;
    }
    }
}

void IniStore::Write(ProfileFile& file, const SettingKey& k, const SettingValues& values) {
    switch (k.kind) {
    case SettingKey::Kind::Text:
        file.SetString(k.section, k.key, values.*(k.text));
        break;
    case SettingKey::Kind::Password: {
        const std::string& plain = values.*(k.text);
        const std::optional<std::string> stored = m_protector.Protect(plain);
        if (!stored) {
            // Never fall back to the clear text: the old value stays in the file.
            m_log.WriteLog("FtpPasswordの保護に失敗しました。", -1);
            break;
        }
        file.SetString(k.section, k.key, *stored);
        break;
    }
    case SettingKey::Kind::Port:
        file.SetString(k.section, k.key,
                       std::to_string(static_cast<std::uint32_t>(values.*(k.integer)) & 0xFFFFu));
        break;
    case SettingKey::Kind::Int:
        file.SetString(k.section, k.key, std::to_string(values.*(k.integer)));
        break;
    }
}

void IniStore::ReportOnce(const std::string& what) {
    if (!m_reported.insert(what).second) return;
    m_log.WriteLog(what, -1);
}

}  // namespace km7t
