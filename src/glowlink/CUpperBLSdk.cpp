#include "CUpperBLSdk.h"

#include <memory>
#include <string>

#include "HandleTable.h"
#include "Trace.h"

using glowlink::CoreObject;
using glowlink::HandleTable;
using glowlink::Trace;

namespace {

// Runs `body` between the method's "In" and "Out" lines. Nothing may leave
// Glowlink as an exception: the recorder calls it from a timer thread too,
// where an exception would end the program.
template <class Body>
int Traced(const char* method, int fallback, Body body) {
    Trace(std::string("In ") + method);
    int result = fallback;
    try {
        result = body();
    } catch (...) {
        Trace(std::string(method) + ": failed inside Glowlink, call skipped");
    }
    Trace(std::string("Out ") + method);
    return result;
}

// The object the handle refers to, or null after a trace line saying so.
std::shared_ptr<CoreObject> Resolve(const char* method, std::int32_t handle) {
    auto object = HandleTable::Instance().Find(handle);
    if (!object) {
        Trace(std::string(method) + ": no light component object for handle " +
              std::to_string(handle) + " (WuBlInit not run, or the component missing), "
              "call skipped");
    }
    return object;
}

}  // namespace

CUpperBLSdk& CUpperBLSdk::operator=(const CUpperBLSdk& other) {
    m_handle = other.m_handle;
    return *this;
}

CUpperBLSdk& CUpperBLSdk::operator=(CUpperBLSdk&& other) {
    m_handle = other.m_handle;
    return *this;
}

int CUpperBLSdk::WuBlInit() {
    return Traced("WuBlInit", 0, [this] {
        auto& table = HandleTable::Instance();
        table.ReleaseIfEnded(m_handle);
        m_handle = 0;
        std::string error;
        const auto* core = glowlink::LoadCore(error);
        if (core == nullptr) {
            Trace("WuBlInit: light component not loaded (" + error + "), call skipped");
            return 0;
        }
        GlowcoreObject* raw = core->create();
        if (raw == nullptr) {
            Trace("WuBlInit: the light component made no object, call skipped");
            return 0;
        }
        auto object = std::make_shared<CoreObject>(*core, raw);
        m_handle = table.Add(object);
        core->blInit(raw);
        return 0;
    });
}

int CUpperBLSdk::WuBlUnInit() {
    return Traced("WuBlUnInit", 0, [this] {
        if (auto object = Resolve("WuBlUnInit", m_handle)) {
            object->core.blUnInit(object->object);
            object->ended = true;
        }
        return 0;
    });
}

int CUpperBLSdk::WuIsBlConnect() {
    return Traced("WuIsBlConnect", 0, [this] {
        auto object = Resolve("WuIsBlConnect", m_handle);
        return object ? object->core.isBlConnect(object->object) : 0;
    });
}

int CUpperBLSdk::WuLightOn(int colour) {
    return Traced("WuLightOn", 0, [this, colour] {
        if (auto object = Resolve("WuLightOn", m_handle)) {
            object->core.lightOn(object->object, colour);
        }
        return 0;
    });
}

int CUpperBLSdk::WuLightOff() {
    return Traced("WuLightOff", 0, [this] {
        if (auto object = Resolve("WuLightOff", m_handle)) object->core.lightOff(object->object);
        return 0;
    });
}
