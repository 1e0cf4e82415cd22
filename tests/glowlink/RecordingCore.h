#pragma once
// Test access to the recording light component (RecordingCore.cpp).
//
// A test program that links the CMake target km7t_recording_core gets this
// header and the double's path in KM7T_RECORDING_CORE. Constructing a
// RecordingCore points GLOWLINK_CORE at the double, so every CUpperBLSdk
// initialised afterwards talks to it, and opens the same file with dlopen,
// which yields the very library Glowlink loads: both see one list of calls.
//
//     km7t::test::RecordingCore light;
//     ... drive the recorder ...
//     EXPECT_EQ(light.Calls(), (std::vector<std::string>{"WlLightOff", "WlLightOn 2"}));
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace km7t::test {

class RecordingCore {
public:
#ifdef KM7T_RECORDING_CORE
    RecordingCore() : RecordingCore(KM7T_RECORDING_CORE) {}
#endif
    explicit RecordingCore(const std::string& path) {
        ::setenv("GLOWLINK_CORE", path.c_str(), 1);
        // Never closed: Glowlink keeps the library loaded anyway.
        void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            ADD_FAILURE() << "cannot load the recording light component: " << ::dlerror();
            return;
        }
        m_call = reinterpret_cast<CallFn>(::dlsym(lib, "RecordingCoreCall"));
        m_count = reinterpret_cast<IntFn>(::dlsym(lib, "RecordingCoreCallCount"));
        m_reset = reinterpret_cast<VoidFn>(::dlsym(lib, "RecordingCoreReset"));
        m_setConnect = reinterpret_cast<SetFn>(::dlsym(lib, "RecordingCoreSetConnectResult"));
        m_setOthers = reinterpret_cast<SetFn>(::dlsym(lib, "RecordingCoreSetOtherResults"));
        m_live = reinterpret_cast<IntFn>(::dlsym(lib, "RecordingCoreLiveObjects"));
        if (!m_call || !m_count || !m_reset || !m_setConnect || !m_setOthers || !m_live) {
            ADD_FAILURE() << path << " is not the recording light component";
            m_call = nullptr;
        }
    }

    // Every component call so far, e.g. "WlBlInit", "WlLightOn 2".
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        Each([&](const char* text, int) { out.emplace_back(text); });
        return out;
    }
    // For each call, which component object it went to (1 = the first made).
    std::vector<int> CallObjects() const {
        std::vector<int> out;
        Each([&](const char*, int object) { out.push_back(object); });
        return out;
    }
    int CallCount() const { return m_call ? m_count() : 0; }
    // Forgets the calls; WlIsBlConnect answers 1 again, the others 0.
    void Reset() const {
        if (m_call) m_reset();
    }
    void SetConnectResult(int result) const {
        if (m_call) m_setConnect(result);
    }
    void SetOtherResults(int result) const {
        if (m_call) m_setOthers(result);
    }
    // Component objects made and not yet destroyed.
    int LiveObjects() const { return m_call ? m_live() : 0; }

private:
    using CallFn = int (*)(int, char*, int, int*);
    using IntFn = int (*)();
    using VoidFn = void (*)();
    using SetFn = void (*)(int);

    template <class Fn>
    void Each(Fn fn) const {
        if (!m_call) return;
        char text[64];
        int object = 0;
        for (int i = 0; m_call(i, text, sizeof text, &object) == 0; ++i) fn(text, object);
    }

    CallFn m_call = nullptr;
    IntFn m_count = nullptr;
    VoidFn m_reset = nullptr;
    SetFn m_setConnect = nullptr;
    SetFn m_setOthers = nullptr;
    IntFn m_live = nullptr;
};

}  // namespace km7t::test
