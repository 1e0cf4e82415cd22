#pragma once
// The adapter's device library (KM7TLib) as the recorder calls it: one
// function per KM7T_ function of km7tlib/KM7TLib.h, with the same arguments
// and results (0 = success). The program uses Km7tLibrary, which calls the
// library; tests script the answers.
//
// Called on the UI thread.
#include <cstdint>

#include "km7tlib/KM7TLib.h"

namespace km7t {

class IDeviceLibrary {
public:
    virtual ~IDeviceLibrary() = default;

    // `serial` is a 64-byte buffer: the SerialNumber setting in, the
    // adapter's serial number out (on success).
    virtual std::int32_t Init(std::uint32_t threadId, std::uint32_t message,
                              const char* adapterName, char* serial) = 0;
    virtual std::int32_t GetDevRecVolume(KM7T_VOLUME* volume) = 0;
    virtual std::int32_t SetDevRecVolume(std::int32_t mode, const KM7T_VOLUME* volume) = 0;
    virtual std::int32_t GetDevPlayVolume(KM7T_VOLUME* volume) = 0;
    virtual std::int32_t SetDevPlayVolume(std::int32_t mode, const KM7T_VOLUME* volume) = 0;
    virtual std::int32_t SetAppPlayVolume(std::int32_t mode, const KM7T_VOLUME* volume) = 0;
    // 0 = the handset hears the telephone line, 1 = the computer's playback.
    virtual std::int32_t SetRecvLine(std::int32_t line) = 0;
    virtual std::int32_t DevRemDetect(std::int32_t reserved) = 0;
    virtual std::int32_t VoiceDetect(std::int32_t reserved) = 0;
    // *state = 1 while voice is on the line.
    virtual std::int32_t GetVoiceDetStat(std::int32_t* state) = 0;
    // The detector's thresholds and hold times for the next VoiceDetect.
    virtual std::int32_t SetVoiceParams(const KM7T_VOICE_PARAMS* params) = 0;
    // The recording gain of the recording volumes last set. Called on the
    // capture thread as well (the library serialises its calls).
    virtual std::int32_t GetRecGain(KM7T_GAIN* gain) = 0;
    // The line's current level as the voice detector measures it, in
    // hundredths of dBFS (-9600 for silence). Asked about ten times a second
    // by the device page's level meter.
    virtual std::int32_t GetLineLevel(std::int32_t* centiDbfs) = 0;
    // The AdapterDevice setting for the next Init ("SOURCE|SINK", "" none).
    virtual std::int32_t SetAdapterDevice(const char* value) = 0;
    virtual std::int32_t UnInit() = 0;

    // The voice watch's line, shared (KM7T_SetLineTap, KM7T_ReadLineUpToNow).
    // Optional: a library without these entry points answers kNoLineTap, and
    // the recorder keeps the line with a stream of its own.
    static constexpr std::int32_t kNoLineTap = -1;
    virtual std::int32_t SetLineTap(KM7T_LINE_TAP, void*, KM7T_LINE_INFO*) { return kNoLineTap; }
    // Called on the capture thread.
    virtual std::int32_t ReadLineUpToNow(std::int32_t) { return kNoLineTap; }
};

}  // namespace km7t
