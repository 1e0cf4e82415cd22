#include "DeviceEnumeration.h"

#include <cstring>

namespace km7t {

namespace {

// Copies a text field of the block byte for byte (both are CP932).
template <std::size_t To, std::size_t From>
void CopyField(char (&to)[To], const char (&from)[From]) {
    std::memset(to, 0, To);
    const std::size_t n = ::strnlen(from, From);
    std::memcpy(to, from, n < To ? n : To - 1);
}

}  // namespace

const std::array<FormatSlot, kFormatSlots> kFormatSlotTable = {{
    {0, "8 kHz, stereo, 8-bit"},
    {0, "8 kHz, stereo, 16-bit"},
    {0x1, "11.025 kHz, mono, 8-bit"},
    {0x4, "11.025 kHz, mono, 16-bit"},
    {0x2, "11.025 kHz, stereo, 8-bit"},
    {0x8, "11.025 kHz, stereo, 16-bit"},
    {0x10, "22.05 kHz, mono, 8-bit"},
    {0x40, "22.05 kHz, mono, 16-bit"},
    {0x20, "22.05 kHz, stereo, 8-bit"},
    {0x80, "22.05 kHz, stereo, 16-bit"},
    {0x100, "44.1 kHz, mono, 8-bit"},
    {0x400, "44.1 kHz, mono, 16-bit"},
    {0x200, "44.1 kHz, stereo, 8-bit"},
    {0x800, "44.1 kHz, stereo, 16-bit"},
    {0x10000, "96 kHz, mono, 8-bit"},
    {0x40000, "96 kHz, mono, 16-bit"},
    {0x20000, "96 kHz, stereo, 8-bit"},
    {0x80000, "96 kHz, stereo, 16-bit"},
    {0, "CCITT u-Law, 8 kHz, stereo, 8-bit"},
    {0, ""},
}};

DeviceEnumeration::DeviceEnumeration(SettingsRecord& block, ISoundDeviceSource& devices)
    : m_block(block), m_devices(devices) {}

void DeviceEnumeration::setAdapterOverride(const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_override = ParseAdapterOverride(value);
}

std::string DeviceEnumeration::captureSummary() const {
    std::lock_guard lock(m_mutex);
    return m_captureSummary;
}

int DeviceEnumeration::EnumAudioDevices() {
    const int capture = EnumRecDevices();
    if (capture != kOk) return capture;
    return EnumPlayDevices();
}

int DeviceEnumeration::EnumRecDevices() {
    std::lock_guard lock(m_mutex);
    StoreWord(m_block.nAdapterPlaybackDevices, 0);

    std::vector<SoundDevice> devices;
    if (!m_devices.Capture(devices)) devices.clear();
    StoreWord(m_block.nCaptureDevices, static_cast<std::int32_t>(devices.size()));

    int filled = 0;
    const SoundDevice* closest = nullptr;
    AdapterVerdict closestVerdict;
    if (!devices.empty()) {
        std::memset(m_block.captureDevices, 0, sizeof m_block.captureDevices);
        StoreWord(m_block.nAdapterCaptureDevices, 0);
        m_captureNames.clear();
        for (const SoundDevice& device : devices) {
            if (filled == kMaxDevices) break;  // rows beyond the twentieth are not stored
            auto match = JudgeAdapterDevice(FactsOf(device, DeviceFacts::Kind::Source), m_override);
            if (!match.adapter) {
                if (!closest || match.closeness > closestVerdict.closeness) {
                    closest = &device;
                    closestVerdict = std::move(match);
                }
                continue;
            }
            CaptureDeviceRow& row = m_block.captureDevices[filled];
            SetBlockText(row.szShortName, match.adapterName);
            SetBlockText(row.szName, device.productName);
            row.nDeviceId = static_cast<std::int32_t>(device.index);
            row.nChannels = device.channels;
            row.dwFormats = device.formats;
            for (int slot = 0; slot < kFormatSlots; ++slot) {
                const FormatSlot& format = kFormatSlotTable[slot];
                if (format.bit == 0 || (device.formats & format.bit) != 0) {
                    SetBlockText(row.szFormats[slot], format.text);
                }
            }
            SetBlockText(m_block.DeviceName, match.adapterName);
            m_captureNames.push_back(device.name);
            ++filled;
            StoreWord(m_block.nAdapterCaptureDevices, filled);
        }
    }
    // The capture device is always opened as slot 1 says, whatever RecFormat
    // asks the file to be written in.
    CopyField(m_block.szFormatText, m_block.captureDevices[0].szFormats[1]);
    m_captureSummary = std::to_string(devices.size()) + " capture sources (monitors not counted)";
    if (filled > 0) {
        m_captureSummary += "; adapter: " + GetBlockText(m_block.captureDevices[0].szShortName) +
                            " (" + m_captureNames.front() + ")";
    } else if (closest) {
        m_captureSummary += "; closest: \"" + FactsOf(*closest, DeviceFacts::Kind::Source).description + "\" (" + closest->name +
                            "): " + closestVerdict.why;
    }
    if (filled == 0) return kNoCaptureAdapter;
    m_adapterCaptureCountCopy = filled;
    return kOk;
}

int DeviceEnumeration::EnumPlayDevices() {
    std::lock_guard lock(m_mutex);
    std::vector<SoundDevice> devices;
    if (!m_devices.Playback(devices)) devices.clear();
    StoreWord(m_block.nPlaybackDevices, static_cast<std::int32_t>(devices.size()));

    int filled = 0;
    if (!devices.empty()) {
        std::memset(m_block.playbackDevices, 0, sizeof m_block.playbackDevices);
        StoreWord(m_block.nAdapterPlaybackDevices, 0);
        m_playbackNames.clear();
        for (const SoundDevice& device : devices) {
            if (filled == kMaxDevices) break;
            const auto match =
                JudgeAdapterDevice(FactsOf(device, DeviceFacts::Kind::Sink), m_override);
            if (!match.adapter) continue;
            PlaybackDeviceRow& row = m_block.playbackDevices[filled];
            SetBlockText(row.szName, match.cutName);
            SetBlockText(row.szShortName, match.adapterName);
            row.nDeviceId = static_cast<std::int32_t>(device.index);
            row.nChannels = device.channels;
            row.dwFormats = device.formats;
            m_playbackNames.push_back(device.name);
            ++filled;
            StoreWord(m_block.nAdapterPlaybackDevices, filled);
        }
    }
    if (filled == 0) {
        m_captureSummary += "; " + std::to_string(devices.size()) + " sinks, none of them the adapter";
    }
    return filled > 0 ? kOk : kNoPlaybackAdapter;
}

int DeviceEnumeration::adapterCaptureCountCopy() const {
    std::lock_guard lock(m_mutex);
    return m_adapterCaptureCountCopy;
}

std::vector<std::string> DeviceEnumeration::captureDeviceNames() const {
    std::lock_guard lock(m_mutex);
    return m_captureNames;
}

std::vector<std::string> DeviceEnumeration::playbackDeviceNames() const {
    std::lock_guard lock(m_mutex);
    return m_playbackNames;
}

}  // namespace km7t
