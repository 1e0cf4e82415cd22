// The exported C functions: each forwards to CLowerBLSdk. No exception may
// leave through the C interface, so every call is guarded.
#include "GlowcoreApi.h"

#include <new>

#include "CLowerBLSdk.h"

struct GlowcoreObject {
    Glowcore::CLowerBLSdk light;
};

namespace {

template <class Fn>
int Guarded(GlowcoreObject* object, int failed, Fn fn) {
    if (object == nullptr) return failed;
    try {
        return fn(object->light);
    } catch (...) {
        return failed;
    }
}

}  // namespace

extern "C" {

GlowcoreObject* GlowcoreCreate(void) { return new (std::nothrow) GlowcoreObject(); }

void GlowcoreDestroy(GlowcoreObject* object) {
    try {
        delete object;
    } catch (...) {
    }
}

int GlowcoreWlBlInit(GlowcoreObject* o) {
    return Guarded(o, -1, [](auto& l) { return l.WlBlInit(); });
}
int GlowcoreWlBlUnInit(GlowcoreObject* o) {
    return Guarded(o, -1, [](auto& l) { return l.WlBlUnInit(); });
}
int GlowcoreWlIsBlConnect(GlowcoreObject* o) {
    return Guarded(o, 0, [](auto& l) { return l.WlIsBlConnect(); });
}
int GlowcoreWlLightOff(GlowcoreObject* o) {
    return Guarded(o, -1, [](auto& l) { return l.WlLightOff(); });
}
int GlowcoreWlLightOn(GlowcoreObject* o, int colour) {
    return Guarded(o, -1, [colour](auto& l) { return l.WlLightOn(colour); });
}

}  // extern "C"
