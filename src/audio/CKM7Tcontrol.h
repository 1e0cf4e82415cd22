#pragma once
// The control object: owns the daily log, the shared block's mapping, the
// settings (INI store and the published copy), the adapter's opening
// through the device library and the capture and playback engines. Created by the main window first thing at
// start-up and deleted last at exit (which closes the log).
#include <atomic>
#include <memory>

#include "audio/CaptureEngine.h"
#include "audio/DeviceEnumeration.h"
#include "audio/IDeviceLibrary.h"
#include "audio/PlaybackEngine.h"
#include "audio/PreRollWaveIn.h"
#include "audio/SharedLineWaveIn.h"
#include "platform/Clock.h"
#include "platform/DataProtection.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SharedMemory.h"
#include "platform/Sleeper.h"
#include "settings/DailyLog.h"
#include "settings/IniSettings.h"
#include "settings/SettingsPublisher.h"
#include "settings/SettingsRecord.h"

namespace km7t {

class CKM7Tcontrol : public ILogSink {
public:
    struct Parts {
        FolderPaths paths;
        const IClock& clock;
        // Waits of the UI thread and the capture thread.
        ISleeper& sleeper;
        IMessageBoxService& boxes;
        IDeviceLibrary& library;
        ISoundDeviceSource& devices;
        const DataProtector& protector;
        // The adapter's capture device; none: no recording.
        IWaveIn* waveIn = nullptr;
        const char* sharedBlockName = kSharedBlockName;
        // The adapter's output device; none: no playback.
        IWaveOut* waveOut = nullptr;
    };

    explicit CKM7Tcontrol(const Parts& parts);
    ~CKM7Tcontrol() override;

    // Opens the daily log (DailyLog::Open's result). Anything but 0 means the
    // program must end with a non-zero exit code.
    int OpenLog();

    // From any thread.
    void WriteLog(std::string_view message, std::int32_t number) override;

    // Creates, maps and zeroes the shared block and publishes nothing yet
    // (AttachSharedBlock); nullptr after its message when that fails.
    SettingsRecord* AttachBlock();
    // Unmaps and removes the block; the pointer is gone afterwards.
    void DetachBlock();
    // Removes the shared block's name and nothing else: the capture engine,
    // the devices, the mapping and the log stay for a capture thread that
    // was let go of and may still use them.
    void RemoveBlockName() { m_shm.Unlink(); }
    SettingsRecord* block() const { return m_block; }

    void IniSettings(int write, SettingValues& values, int part) {
        m_ini.IniSettings(write, values, part);
    }
    bool IniFileExists() const { return m_ini.FileExists(); }
    // Needs the block.
    void PublishSettings(int direction, SettingValues& values, int part);
    const SettingValues& settings() const;
    int autoRecordingAllowed() const;
    void setAutoRecordingAllowed(int allowed);

    // Start-up's enumeration of the sound devices and opening of the adapter.
    // Once the adapter is open, its capture device keeps listening so that
    // recordings begin with the line from before their start
    // (PreRollSeconds).
    int EnumAudioDevices();
    int ChDeviceOpen();
    // Closes the listening capture device (shutdown, no capture running).
    void StopListening();
    // Listening on the device library's line (no stream of its own).
    bool listeningOnSharedLine() const { return m_preRoll && m_preRoll->listeningOnSharedLine(); }
    // The settings of the line in effect now, after the settings changed at
    // idle: the voice detector's thresholds and hold times reach the running
    // watch, and the line is listened to again for the new pre-roll.
    void ApplyLineSettings();
    DeviceEnumeration* enumeration() { return m_enumeration.get(); }
    // The capture engine, while the block is attached and a capture device
    // was given.
    CaptureEngine* capture() { return m_capture.get(); }
    // The playback engine, while the block is attached and an output device
    // was given.
    PlaybackEngine* playback() { return m_playback.get(); }

    IDeviceLibrary& library() { return m_library; }
    const FolderPaths& paths() const { return m_paths; }

    void setUiThreadId(ThreadId id) { m_uiThreadId = id; }
    ThreadId uiThreadId() const { return m_uiThreadId; }

private:
    void ListenToLine();

    FolderPaths m_paths;
    IMessageBoxService& m_boxes;
    IDeviceLibrary& m_library;
    ISoundDeviceSource& m_devices;
    const char* m_blockName;
    IWaveIn* m_waveIn;
    IWaveOut* m_waveOut;
    // The device library's line, where it shares it: the pre-roll listens
    // there and the server runs one stream for the voice watch and the
    // pre-roll instead of two.
    SharedLineWaveIn m_sharedLine;
    std::unique_ptr<PreRollWaveIn> m_preRoll;  // over m_waveIn, when there is one
    const IClock& m_clock;
    ISleeper& m_sleeper;
    DailyLog m_log;
    IniStore m_ini;
    SharedMemory m_shm;
    SettingsRecord* m_block = nullptr;
    std::unique_ptr<SettingsPublisher> m_publisher;
    std::unique_ptr<DeviceEnumeration> m_enumeration;
    std::unique_ptr<CaptureEngine> m_capture;
    std::unique_ptr<PlaybackEngine> m_playback;
    ThreadId m_uiThreadId = 0;
};

}  // namespace km7t
