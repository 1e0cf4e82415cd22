/*
 * Passes each call straight to a C function of the device library and returns its answer
 * unchanged. The required functions are called directly, so they have to be there when the program
 * is linked. The two line-tap calls instead go through pointers found by name, and answer
 * kNoLineTap when the name is not found. The class keeps no state of its own.
 */
#include "Km7tLibrary.h"

#include <dlfcn.h>

namespace km7t {

namespace {

// An optional entry point of the loaded device library, or null.
template <class Fn>
Fn Optional(const char* name) {
    // RTLD_DEFAULT searches the objects already loaded into the process, so nothing is opened here
    // and there is no handle to close. The name carries no type: Fn must match the function's real
    // signature.
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

std::int32_t Km7tLibrary::Init(std::uint32_t threadId, std::uint32_t message,
                               const char* adapterName, char* serial) {
    return KM7T_Init(threadId, message, adapterName, serial);
}

std::int32_t Km7tLibrary::GetDevRecVolume(KM7T_VOLUME* volume) {
    return KM7T_GetDevRecVolume(volume);
}

std::int32_t Km7tLibrary::SetDevRecVolume(std::int32_t mode, const KM7T_VOLUME* volume) {
    return KM7T_SetDevRecVolume(mode, volume);
}

std::int32_t Km7tLibrary::GetDevPlayVolume(KM7T_VOLUME* volume) {
    return KM7T_GetDevPlayVolume(volume);
}

std::int32_t Km7tLibrary::SetDevPlayVolume(std::int32_t mode, const KM7T_VOLUME* volume) {
    return KM7T_SetDevPlayVolume(mode, volume);
}

std::int32_t Km7tLibrary::SetAppPlayVolume(std::int32_t mode, const KM7T_VOLUME* volume) {
    return KM7T_SetAppPlayVolume(mode, volume);
}

std::int32_t Km7tLibrary::SetRecvLine(std::int32_t line) {
    return KM7T_SetRecvLine(line);
}

std::int32_t Km7tLibrary::DevRemDetect(std::int32_t reserved) {
    return KM7T_DevRemDetect(reserved);
}

std::int32_t Km7tLibrary::VoiceDetect(std::int32_t reserved) {
    return KM7T_VoiceDetect(reserved);
}

std::int32_t Km7tLibrary::GetVoiceDetStat(std::int32_t* state) {
    return KM7T_GetVoiceDetStat(state);
}

std::int32_t Km7tLibrary::SetAdapterDevice(const char* value) {
    return KM7T_SetAdapterDevice(value);
}

std::int32_t Km7tLibrary::GetLineLevel(std::int32_t* centiDbfs) {
    return KM7T_GetLineLevel(centiDbfs);
}

std::int32_t Km7tLibrary::SetVoiceParams(const KM7T_VOICE_PARAMS* params) {
    return KM7T_SetVoiceParams(params);
}

std::int32_t Km7tLibrary::GetRecGain(KM7T_GAIN* gain) {
    return KM7T_GetRecGain(gain);
}

std::int32_t Km7tLibrary::UnInit() {
    return KM7T_UnInit();
}

}  // namespace km7t

namespace km7t {

std::int32_t Km7tLibrary::SetLineTap(KM7T_LINE_TAP tap, void* context, KM7T_LINE_INFO* info) {
    // Looked up once, at the first call; a null result is kept too. decltype uses the declaration
    // for its type alone, which creates no link-time need for the function.
    static const auto fn = Optional<decltype(&KM7T_SetLineTap)>("KM7T_SetLineTap");
    return fn != nullptr ? fn(tap, context, info) : kNoLineTap;
}

std::int32_t Km7tLibrary::ReadLineUpToNow(std::int32_t timeoutMs) {
    // Has its own pointer, independent of SetLineTap's. The language makes this first-call
    // initialisation thread-safe, which matters as the call comes on the capture thread.
    static const auto fn = Optional<decltype(&KM7T_ReadLineUpToNow)>("KM7T_ReadLineUpToNow");
    return fn != nullptr ? fn(timeoutMs) : kNoLineTap;
}

}  // namespace km7t
