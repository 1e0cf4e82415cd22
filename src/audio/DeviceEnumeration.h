#pragma once
// Finding the adapter among the sound devices. The recorder never lets the
// operator pick a device: a device the adapter rule (platform/AdapterMatch.h,
// shared with the device library) takes is the adapter ("KM-7T_00123" for
// "Mic (KM-7T_00123)", or for "KM-7T Analog Stereo" with the serial number
// 00123 in its properties), and the first one found is used for capture and
// for playback. The enumerations fill the
// device tables of the shared block, where start-up, capture, playback and
// other programs read them.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SoundDevices.h"
#include "settings/SettingsRecord.h"

namespace km7t {

// A format name slot of a capture row: its text, and the capability bit the
// device must report for it (0 = always filled).
struct FormatSlot {
    std::uint32_t bit;
    const char* text;
};
constexpr int kFormatSlots = 20;
// Slots 0, 1 and 18 always; 2 to 17 by capability bit; 19 stays empty.
extern const std::array<FormatSlot, kFormatSlots> kFormatSlotTable;

class DeviceEnumeration {
public:
    enum Result : int {
        kOk = 0,
        kNoPlaybackAdapter = -8,
        kNoCaptureAdapter = -9,
    };

    DeviceEnumeration(SettingsRecord& block, ISoundDeviceSource& devices);

    // Start-up: the capture enumeration, then (only when it found the
    // adapter) the playback enumeration. kOk, kNoCaptureAdapter or
    // kNoPlaybackAdapter.
    int EnumAudioDevices();

    // The capture enumeration; run by every opening of the capture device.
    // Clears the adapter playback count (a playback enumeration must follow
    // before it is used again), fills the capture table with one row per
    // adapter device (at most 20), writes every row's adapter name into
    // DeviceName (so the last one found stays there) and the first row's
    // slot 1 ("8 kHz, stereo, 16-bit", the format the device is opened with)
    // into the format text. kOk or kNoCaptureAdapter. A sound server that
    // cannot be asked counts as one without devices.
    int EnumRecDevices();

    // The playback enumeration; run by every opening of the output device.
    // Rows hold the product name cut where the adapter name ends. kOk or
    // kNoPlaybackAdapter.
    int EnumPlayDevices();

    // The AdapterDevice setting ("SOURCE|SINK", empty for none), used by
    // every enumeration from now on.
    void setAdapterOverride(const std::string& value);

    // What the last capture enumeration saw, for the log when it found no
    // adapter: the number of capture sources and the closest candidate with
    // the reason it was not taken ("3 capture sources; closest: ...").
    std::string captureSummary() const;

    // Number of adapter capture rows of the last successful capture enumeration.
    int adapterCaptureCountCopy() const;

    // The sound server's names of the devices in the capture (playback) rows,
    // in row order. Indexes change when a device is plugged in again; names
    // do not.
    std::vector<std::string> captureDeviceNames() const;
    std::vector<std::string> playbackDeviceNames() const;

    // Threads: the UI thread and the capture thread both enumerate; one
    // enumeration runs at a time. Other readers of the tables read the block
    // without a lock, as the block's layout allows (each field has one writer
    // at a time).

private:
    SettingsRecord& m_block;
    ISoundDeviceSource& m_devices;
    mutable std::mutex m_mutex;
    AdapterOverride m_override;
    std::string m_captureSummary;
    int m_adapterCaptureCountCopy = 0;
    std::vector<std::string> m_captureNames;
    std::vector<std::string> m_playbackNames;
};

}  // namespace km7t
