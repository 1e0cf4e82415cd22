#pragma once
// Stand-ins for the device library and the sound server, for tests that
// drive the recorder without hardware.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/IDeviceLibrary.h"
#include "platform/SoundDevices.h"

namespace km7t::test {

using Volume = std::vector<std::int32_t>;  // master, receive, send, fourth

inline Volume Of(const KM7T_VOLUME& v) { return {v.nMaster, v.nRecv, v.nSend, v.nReserved}; }

// The device library as a script: every call is noted with its arguments and
// answered with the result set for its function (0 unless set).
class ScriptedLibrary final : public IDeviceLibrary {
public:
    std::map<std::string, std::int32_t> results;
    std::vector<std::string> calls;
    std::string serialReported = "00123";
    KM7T_VOLUME recordingRead{11, 12, 13, 7};
    KM7T_VOLUME playbackRead{21, 22, 23, 9};

    // What the calls were given.
    std::uint32_t threadId = 0;
    std::uint32_t message = 0;
    std::string adapterName;
    std::string serialGiven;
    std::map<std::string, std::pair<std::int32_t, Volume>> volumesSet;
    std::vector<std::int32_t> lineArguments;

    std::int32_t Init(std::uint32_t thread, std::uint32_t msg, const char* adapter,
                      char* serial) override {
        threadId = thread;
        message = msg;
        adapterName = adapter;
        serialGiven = serial;
        adapterDeviceAtInit = adapterDevice;
        const std::int32_t result = Answer("Init");
        if (result == 0) {
            std::memset(serial, 0, 64);
            std::memcpy(serial, serialReported.data(), std::min<std::size_t>(serialReported.size(), 63));
        }
        return result;
    }
    std::int32_t GetDevRecVolume(KM7T_VOLUME* v) override {
        *v = recordingRead;
        return Answer("GetDevRecVolume");
    }
    std::int32_t SetDevRecVolume(std::int32_t mode, const KM7T_VOLUME* v) override {
        volumesSet["SetDevRecVolume"] = {mode, Of(*v)};
        return Answer("SetDevRecVolume");
    }
    std::int32_t GetDevPlayVolume(KM7T_VOLUME* v) override {
        *v = playbackRead;
        return Answer("GetDevPlayVolume");
    }
    std::int32_t SetDevPlayVolume(std::int32_t mode, const KM7T_VOLUME* v) override {
        volumesSet["SetDevPlayVolume"] = {mode, Of(*v)};
        return Answer("SetDevPlayVolume");
    }
    std::int32_t SetAppPlayVolume(std::int32_t mode, const KM7T_VOLUME* v) override {
        volumesSet["SetAppPlayVolume"] = {mode, Of(*v)};
        return Answer("SetAppPlayVolume");
    }
    std::int32_t SetRecvLine(std::int32_t line) override {
        lineArguments.push_back(line);
        return Answer("SetRecvLine");
    }
    std::int32_t DevRemDetect(std::int32_t reserved) override {
        lineArguments.push_back(reserved);
        return Answer("DevRemDetect");
    }
    std::int32_t VoiceDetect(std::int32_t reserved) override {
        lineArguments.push_back(reserved);
        return Answer("VoiceDetect");
    }
    std::int32_t voiceState = 0;  // what GetVoiceDetStat reports

    std::int32_t GetVoiceDetStat(std::int32_t* state) override {
        *state = voiceState;
        return Answer("GetVoiceDetStat");
    }
    KM7T_VOICE_PARAMS voiceParams{};  // what SetVoiceParams was given
    std::int32_t SetVoiceParams(const KM7T_VOICE_PARAMS* params) override {
        voiceParams = *params;
        return Answer("SetVoiceParams");
    }
    KM7T_GAIN gain{65536, 65536};  // what GetRecGain reports (not noted as a call)
    std::int32_t GetRecGain(KM7T_GAIN* g) override {
        *g = gain;
        return 0;
    }
    // What GetLineLevel reports and returns (not noted as a call: a level
    // meter asks ten times a second).
    std::int32_t lineLevel = -9600;
    std::int32_t lineLevelResult = 0;
    std::int32_t GetLineLevel(std::int32_t* centiDbfs) override {
        *centiDbfs = lineLevel;
        return lineLevelResult;
    }
    // The AdapterDevice setting handed over (not noted as a call), and
    // what it was when Init came.
    std::string adapterDevice;
    std::optional<std::string> adapterDeviceAtInit;
    std::int32_t SetAdapterDevice(const char* value) override {
        adapterDevice = value;
        return 0;
    }
    std::int32_t UnInit() override { return Answer("UnInit"); }

    // The shared line: none unless `line` is set; then SetLineTap reports
    // it, and PlayLine plays frames into the tap as the library's thread
    // would. `whileReadingUpToNow` runs inside ReadLineUpToNow (the piece
    // that holds a Stop's moment arriving while the Stop waits).
    std::optional<KM7T_LINE_INFO> line;
    KM7T_LINE_TAP tap = nullptr;
    void* tapContext = nullptr;
    int readsUpToNow = 0;
    std::function<void()> whileReadingUpToNow;
    std::int32_t SetLineTap(KM7T_LINE_TAP t, void* context, KM7T_LINE_INFO* info) override {
        if (!line) return kNoLineTap;
        tap = t;
        tapContext = context;
        if (t != nullptr && info != nullptr) *info = *line;
        return 0;
    }
    std::int32_t ReadLineUpToNow(std::int32_t) override {
        ++readsUpToNow;
        if (whileReadingUpToNow) whileReadingUpToNow();
        return 0;
    }
    void PlayLine(const std::int16_t* frames, std::uint32_t count) {
        if (tap != nullptr) tap(tapContext, frames, count);
    }

private:
    std::int32_t Answer(const std::string& function) {
        calls.push_back(function);
        const auto it = results.find(function);
        return it == results.end() ? 0 : it->second;
    }
};

// The sound server's lists as a table.
class TableSoundDevices final : public ISoundDeviceSource {
public:
    std::vector<SoundDevice> capture;
    std::vector<SoundDevice> playback;
    bool reachable = true;
    int playbackAsked = 0;

    bool Capture(std::vector<SoundDevice>& devices) override {
        devices = reachable ? capture : std::vector<SoundDevice>{};
        return reachable;
    }
    bool Playback(std::vector<SoundDevice>& devices) override {
        ++playbackAsked;
        devices = reachable ? playback : std::vector<SoundDevice>{};
        return reachable;
    }

    std::string defaultPlayback;  // the name of the server's default sink

    bool DefaultPlayback(std::string& name) override {
        name = reachable ? defaultPlayback : std::string();
        return reachable;
    }
    // As the server does: only a playback device in the table is taken.
    bool SetDefaultPlayback(const std::string& name) override {
        const bool known = std::any_of(playback.begin(), playback.end(),
                                       [&](const SoundDevice& d) { return d.name == name; });
        if (!reachable || !known) return false;
        defaultPlayback = name;
        return true;
    }
};

inline SoundDevice Device(std::uint32_t index, std::string productName,
                   std::uint32_t formats = kServerWaveFormats, int channels = 2) {
    SoundDevice device;
    device.index = index;
    device.name = "dev" + std::to_string(index);
    device.productName = std::move(productName);
    device.channels = channels;
    device.formats = formats;
    return device;
}

}  // namespace km7t::test
