#pragma once
// The device library itself behind IDeviceLibrary: every call goes to the
// KM7T_ function of the same name in the KM7TLib shared library; the
// optional ones are found at run time.
#include "audio/IDeviceLibrary.h"

namespace km7t {

class Km7tLibrary final : public IDeviceLibrary {
public:
    std::int32_t Init(std::uint32_t threadId, std::uint32_t message, const char* adapterName,
                      char* serial) override;
    std::int32_t GetDevRecVolume(KM7T_VOLUME* volume) override;
    std::int32_t SetDevRecVolume(std::int32_t mode, const KM7T_VOLUME* volume) override;
    std::int32_t GetDevPlayVolume(KM7T_VOLUME* volume) override;
    std::int32_t SetDevPlayVolume(std::int32_t mode, const KM7T_VOLUME* volume) override;
    std::int32_t SetAppPlayVolume(std::int32_t mode, const KM7T_VOLUME* volume) override;
    std::int32_t SetRecvLine(std::int32_t line) override;
    std::int32_t DevRemDetect(std::int32_t reserved) override;
    std::int32_t VoiceDetect(std::int32_t reserved) override;
    std::int32_t GetVoiceDetStat(std::int32_t* state) override;
    std::int32_t GetLineLevel(std::int32_t* centiDbfs) override;
    std::int32_t SetAdapterDevice(const char* value) override;
    std::int32_t SetVoiceParams(const KM7T_VOICE_PARAMS* params) override;
    std::int32_t GetRecGain(KM7T_GAIN* gain) override;
    std::int32_t UnInit() override;
    // Looked up in the loaded library by name, so that the recorder also runs
    // with a device library that lacks them.
    std::int32_t SetLineTap(KM7T_LINE_TAP tap, void* context, KM7T_LINE_INFO* info) override;
    std::int32_t ReadLineUpToNow(std::int32_t timeoutMs) override;
};

}  // namespace km7t
