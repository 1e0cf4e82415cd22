#pragma once
// Reading and writing the settings in the recorder's INI file.
#include <filesystem>
#include <set>
#include <string>

#include "platform/DataProtection.h"
#include "platform/LogSink.h"
#include "platform/ProfileIni.h"
#include "settings/SettingValues.h"

namespace km7t {

class IniStore {
public:
    // `defaults` are what missing keys read as (see DefaultSettings).
    IniStore(std::filesystem::path iniFile, SettingValues defaults, const DataProtector& protector,
             ILogSink& log);

    // write 0: reads the keys of `part` into `values`; write 1: writes them
    // from `values`, in table order, creating file, sections and keys.
    // UI thread only.
    void IniSettings(int write, SettingValues& values, int part);

    bool FileExists() const;
    const std::filesystem::path& path() const { return m_iniFile; }
    const SettingValues& defaults() const { return m_defaults; }

private:
    void Read(const ProfileFile& file, const SettingKey& k, SettingValues& values);
    void Write(ProfileFile& file, const SettingKey& k, const SettingValues& values);
    void ReportOnce(const std::string& what);

    std::filesystem::path m_iniFile;
    SettingValues m_defaults;
    const DataProtector& m_protector;
    ILogSink& m_log;
    std::set<std::string> m_reported;  // hand-edited values already logged
};

// True when `key` belongs to the selected part (0 all, 1 device, 2 file).
bool InPart(const SettingKey& key, int part);

}  // namespace km7t
