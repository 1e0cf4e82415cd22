// The C functions: argument checks, one opened adapter per process, and the
// wall that keeps every C++ exception inside the library.
#include "KM7TLib.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "AdapterDevice.h"
#include "platform/Messages.h"

namespace {

using km7tlib::AdapterDevice;
using km7tlib::VolumePercent;

struct Library {
    std::mutex mutex;  // serialises the C functions
    std::unique_ptr<AdapterDevice> device;
    VolumePercent appPlayVolume;
    int32_t recvLine = 0;
    km7tlib::VoiceSettings voice;  // for the next voice watch
    km7t::AdapterOverride adapterOverride;  // for the next KM7T_Init
};

// Built on first use and destroyed at exit, so a program that never calls
// KM7T_UnInit still has the server thread stopped and joined before it ends
// (the message layer it posts into is never destroyed).
Library& TheLibrary() {
    static Library library;
    return library;
}

// Runs `body` under the library lock; exceptions become result codes.
template <class Body>
int32_t Guarded(Body&& body) {
    try {
        Library& lib = TheLibrary();
        std::lock_guard lock(lib.mutex);
        return body(lib);
    } catch (...) {
        return KM7T_ERR_INTERNAL;
    }
}

VolumePercent FromRecord(const KM7T_VOLUME& v) {
    return {std::clamp<int32_t>(v.nMaster, 0, 100), std::clamp<int32_t>(v.nRecv, 0, 100),
            std::clamp<int32_t>(v.nSend, 0, 100)};
}

void ToRecord(const VolumePercent& p, KM7T_VOLUME& v) {
    v.nMaster = p.master;
    v.nRecv = p.recv;
    v.nSend = p.send;
    v.nReserved = 0;
}

// The serial number is what follows "KM-7T_" in the adapter name.
void WriteSerial(const std::string& adapterName, char* serial) {
    static constexpr const char kPrefix[] = "KM-7T_";
    static constexpr std::size_t kBufferSize = 64;
    if (serial == nullptr) return;
    const std::size_t at = adapterName.find(kPrefix);
    if (at == std::string::npos) return;
    const std::string number = adapterName.substr(at + sizeof(kPrefix) - 1);
    if (number.empty()) return;
    const std::size_t n = std::min(number.size(), kBufferSize - 1);
    std::memcpy(serial, number.data(), n);
    serial[n] = '\0';
}

template <class Call>
int32_t WithDevice(Call&& call) {
    return Guarded([&](Library& lib) -> int32_t {
        if (!lib.device) return KM7T_ERR_NOT_OPEN;
        return call(lib);
    });
}

}  // namespace

extern "C" {

int32_t KM7T_Init(uint32_t threadId, uint32_t message, const char* adapterName, char* serial) {
    if (adapterName == nullptr || *adapterName == '\0' || threadId == 0) return KM7T_ERR_ARGUMENT;
    return Guarded([&](Library& lib) -> int32_t {
        if (lib.device) return KM7T_ERR_ALREADY_OPEN;
        const std::string name(adapterName);
        auto post = [threadId, message](int event) {
            km7t::PostThreadMessage(threadId, message, 0, event);
        };
        std::unique_ptr<AdapterDevice> device;
        const int rc = AdapterDevice::Open(name, lib.adapterOverride, std::move(post), device);
        if (rc != KM7T_OK) return rc;
        // The handset starts on the telephone line, and says so on the server.
        const int line = device->PublishRecvLine(0);
        if (line != KM7T_OK) return line;
        lib.device = std::move(device);
        lib.appPlayVolume = {};
        lib.recvLine = 0;
        WriteSerial(name, serial);
        return KM7T_OK;
    });
}

int32_t KM7T_SetAdapterDevice(const char* value) {
    if (value == nullptr) return KM7T_ERR_ARGUMENT;
    return Guarded([&](Library& lib) -> int32_t {
        lib.adapterOverride = km7t::ParseAdapterOverride(value);
        return KM7T_OK;
    });
}

int32_t KM7T_GetDevRecVolume(KM7T_VOLUME* volume) {
    if (volume == nullptr) return KM7T_ERR_ARGUMENT;
    return WithDevice([&](Library& lib) -> int32_t {
        if (lib.device->Removed()) return KM7T_ERR_REMOVED;
        ToRecord(lib.device->GetRecVolume(), *volume);
        return KM7T_OK;
    });
}

int32_t KM7T_SetDevRecVolume(int32_t, const KM7T_VOLUME* volume) {
    if (volume == nullptr) return KM7T_ERR_ARGUMENT;
    return WithDevice(
        [&](Library& lib) -> int32_t { return lib.device->SetRecVolume(FromRecord(*volume)); });
}

int32_t KM7T_GetDevPlayVolume(KM7T_VOLUME* volume) {
    if (volume == nullptr) return KM7T_ERR_ARGUMENT;
    return WithDevice([&](Library& lib) -> int32_t {
        VolumePercent p;
        const int rc = lib.device->GetPlayVolume(p);
        if (rc == KM7T_OK) ToRecord(p, *volume);
        return rc;
    });
}

int32_t KM7T_SetDevPlayVolume(int32_t, const KM7T_VOLUME* volume) {
    if (volume == nullptr) return KM7T_ERR_ARGUMENT;
    return WithDevice(
        [&](Library& lib) -> int32_t { return lib.device->SetPlayVolume(FromRecord(*volume)); });
}

int32_t KM7T_SetAppPlayVolume(int32_t, const KM7T_VOLUME* volume) {
    if (volume == nullptr) return KM7T_ERR_ARGUMENT;
    return WithDevice([&](Library& lib) -> int32_t {
        lib.appPlayVolume = FromRecord(*volume);
        return KM7T_OK;
    });
}

int32_t KM7T_SetRecvLine(int32_t line) {
    if (line != 0 && line != 1) return KM7T_ERR_ARGUMENT;
    return WithDevice([&](Library& lib) -> int32_t {
        const int rc = lib.device->PublishRecvLine(line);
        if (rc == KM7T_OK) lib.recvLine = line;
        return rc;
    });
}

int32_t KM7T_DevRemDetect(int32_t) {
    return WithDevice([](Library& lib) -> int32_t { return lib.device->StartRemovalWatch(); });
}

int32_t KM7T_VoiceDetect(int32_t) {
    return WithDevice(
        [](Library& lib) -> int32_t { return lib.device->StartVoiceWatch(lib.voice); });
}

int32_t KM7T_SetVoiceParams(const KM7T_VOICE_PARAMS* params) {
    if (params == nullptr) return KM7T_ERR_ARGUMENT;
    const auto level = [](int32_t db) { return db >= km7tlib::kMinDbfs && db <= km7tlib::kMaxDbfs; };
    const auto hold = [](int32_t ms) { return ms >= 0 && ms <= km7tlib::kMaxHoldMs; };
    if (!level(params->nOnLevelDb) || !level(params->nOffLevelDb) || !hold(params->nOnHoldMs) ||
        !hold(params->nOffHoldMs))
        return KM7T_ERR_ARGUMENT;
    return Guarded([&](Library& lib) -> int32_t {
        lib.voice = {static_cast<double>(params->nOnLevelDb),
                     static_cast<double>(params->nOffLevelDb), params->nOnHoldMs,
                     params->nOffHoldMs};
        if (lib.device) lib.device->ApplyVoiceSettings(lib.voice);
        return KM7T_OK;
    });
}

int32_t KM7T_GetRecGain(KM7T_GAIN* gain) {
    if (gain == nullptr) return KM7T_ERR_ARGUMENT;
    return WithDevice([&](Library& lib) -> int32_t {
        const VolumePercent v = lib.device->GetRecVolume();
        const auto q16 = [](double g) { return static_cast<int32_t>(std::lround(g * 65536.0)); };
        gain->nRecvQ16 = q16(km7tlib::RecordingGain(v.master, v.recv));
        gain->nSendQ16 = q16(km7tlib::RecordingGain(v.master, v.send));
        return KM7T_OK;
    });
}

int32_t KM7T_GetVoiceDetStat(int32_t* state) {
    if (state == nullptr) return KM7T_ERR_ARGUMENT;
    *state = 0;
    return WithDevice([&](Library& lib) -> int32_t {
        *state = lib.device->VoiceOn() ? 1 : 0;
        return KM7T_OK;
    });
}

int32_t KM7T_GetLineLevel(int32_t* centiDbfs) {
    if (centiDbfs == nullptr) return KM7T_ERR_ARGUMENT;
    *centiDbfs = km7tlib::AdapterDevice::kSilenceCentiDbfs;
    return WithDevice([&](Library& lib) -> int32_t {
        *centiDbfs = lib.device->LineLevelCentiDbfs();
        return KM7T_OK;
    });
}

int32_t KM7T_SetLineTap(KM7T_LINE_TAP tap, void* context, KM7T_LINE_INFO* info) {
    return WithDevice([&](Library& lib) -> int32_t {
        KM7T_LINE_INFO line{};
        const int rc = lib.device->SetLineTap(tap, context, line);
        if (rc == KM7T_OK && info != nullptr) *info = line;
        return rc;
    });
}

int32_t KM7T_ReadLineUpToNow(int32_t timeoutMs) {
    if (timeoutMs < 0) return KM7T_ERR_ARGUMENT;
    return WithDevice([&](Library& lib) -> int32_t {
        return lib.device->ReadLineUpToNow(std::chrono::milliseconds(timeoutMs));
    });
}

int32_t KM7T_UnInit(void) {
    return Guarded([](Library& lib) -> int32_t {
        lib.device.reset();
        return KM7T_OK;
    });
}

}  // extern "C"
