#pragma once
// Copies the settings into the shared block, where every part of the program
// (and other programs) read them at the moment of use, and keeps the control
// object's own copy of the values with the auto-recording allowed flag.
#include <atomic>

#include "platform/LogSink.h"
#include "settings/SettingValues.h"
#include "settings/SettingsRecord.h"

namespace km7t {

class SettingsPublisher {
public:
    SettingsPublisher(SettingsRecord& block, ILogSink& log);

    // direction 1: adopts all of `values` as the own copy and copies the
    // selected part into the block; publishing the file part (or all)
    // recomputes the auto-recording allowed flag from RecMode.
    // direction 0: takes DeviceName and SerialNumber back from the block into
    // `values` and into the own copy (the part is ignored).
    // UI thread only.
    void PublishSettings(int direction, SettingValues& values, int part);

    const SettingValues& values() const { return m_values; }

    // 1 = a voice event may start an automatic recording.
    int autoRecordingAllowed() const { return m_autoRecordingAllowed.load(); }
    void setAutoRecordingAllowed(int allowed) { m_autoRecordingAllowed.store(allowed); }

private:
    SettingsRecord& m_block;
    ILogSink& m_log;
    SettingValues m_values;
    std::atomic<int> m_autoRecordingAllowed{0};
};

}  // namespace km7t
