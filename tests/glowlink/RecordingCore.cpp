// A light component that drives no light: it records every call, in order,
// in one list for the whole process, and answers WlIsBlConnect with a value
// the test chooses. Tests point GLOWLINK_CORE at this library and read the
// list through RecordingCore.h.
#include <mutex>
#include <string>
#include <vector>

#include "GlowcoreApi.h"

struct GlowcoreObject {
    int serial;  // 1 for the first object made, 2 for the next, ...
};

namespace {

struct Call {
    std::string text;
    int object;
};

struct Recording {
    std::mutex mutex;
    std::vector<Call> calls;
    int connectResult = 1;
    int otherResults = 0;
    int nextSerial = 1;
    int liveObjects = 0;
};

Recording& TheRecording() {
    static auto* recording = new Recording;  // may outlive static destruction
    return *recording;
}

int Note(GlowcoreObject* object, std::string text, bool isConnect) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    r.calls.push_back(Call{std::move(text), object != nullptr ? object->serial : 0});
    return isConnect ? r.connectResult : r.otherResults;
}

}  // namespace

extern "C" {

GlowcoreObject* GlowcoreCreate(void) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    ++r.liveObjects;
    return new GlowcoreObject{r.nextSerial++};
}

void GlowcoreDestroy(GlowcoreObject* object) {
    if (object == nullptr) return;
    auto& r = TheRecording();
    {
        std::lock_guard lock(r.mutex);
        --r.liveObjects;
    }
    delete object;
}

int GlowcoreWlBlInit(GlowcoreObject* o) { return Note(o, "WlBlInit", false); }
int GlowcoreWlBlUnInit(GlowcoreObject* o) { return Note(o, "WlBlUnInit", false); }
int GlowcoreWlIsBlConnect(GlowcoreObject* o) { return Note(o, "WlIsBlConnect", true); }
int GlowcoreWlLightOff(GlowcoreObject* o) { return Note(o, "WlLightOff", false); }
int GlowcoreWlLightOn(GlowcoreObject* o, int colour) {
    return Note(o, "WlLightOn " + std::to_string(colour), false);
}

// The reading side, used through RecordingCore.h.

// Copies call `index` (0 = the first) into `buffer` and its object's serial
// into `*object`; -1 when there is no such call or the buffer is too small.
GLOWCORE_API int RecordingCoreCall(int index, char* buffer, int size, int* object) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= r.calls.size()) return -1;
    const Call& c = r.calls[static_cast<std::size_t>(index)];
    if (size <= 0 || c.text.size() >= static_cast<std::size_t>(size)) return -1;
    c.text.copy(buffer, c.text.size());
    buffer[c.text.size()] = '\0';
    if (object != nullptr) *object = c.object;
    return 0;
}

GLOWCORE_API int RecordingCoreCallCount(void) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.calls.size());
}

// Forgets the calls and restores the answers: WlIsBlConnect 1, the rest 0.
GLOWCORE_API void RecordingCoreReset(void) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    r.calls.clear();
    r.connectResult = 1;
    r.otherResults = 0;
}

GLOWCORE_API void RecordingCoreSetConnectResult(int result) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    r.connectResult = result;
}

GLOWCORE_API void RecordingCoreSetOtherResults(int result) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    r.otherResults = result;
}

GLOWCORE_API int RecordingCoreLiveObjects(void) {
    auto& r = TheRecording();
    std::lock_guard lock(r.mutex);
    return r.liveObjects;
}

}  // extern "C"
