#pragma once
// Finding and loading the light component (internal to the library).
#include <string>

#include "GlowcoreApi.h"

namespace glowlink {

// A loaded component and its functions. Never unloaded: objects made by it
// may live until the process ends.
struct CoreLibrary {
    std::string path;
    GlowcoreCreateFn create;
    GlowcoreDestroyFn destroy;
    GlowcoreCallFn blInit;
    GlowcoreCallFn blUnInit;
    GlowcoreCallFn isBlConnect;
    GlowcoreCallFn lightOff;
    GlowcoreLightOnFn lightOn;
};

// The component named by GLOWLINK_CORE, or else libGlowcore.so in the folder
// of libGlowlink.so, loaded on its first use. Null, with the reason in
// `error`, when it cannot be loaded; the next call tries again, so a
// component installed later is still found. Thread-safe.
const CoreLibrary* LoadCore(std::string& error);

}  // namespace glowlink
