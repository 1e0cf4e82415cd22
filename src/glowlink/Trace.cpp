#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "GlowlinkTrace.h"

namespace glowlink {
namespace {

struct TraceState {
    std::mutex mutex;  // also keeps lines of two threads from mixing
    TraceSink sink;
};

// Never destroyed: a thread may still trace while the process exits.
TraceState& State() {
    static auto* state = new TraceState;
    return *state;
}

bool TraceToStderr() {
    static const bool on = [] {
        const char* value = std::getenv("GLOWLINK_TRACE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

}  // namespace

void SetTraceSink(TraceSink sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(sink);
}

void Trace(std::string_view line) noexcept {
    auto& state = State();
    try {
        std::lock_guard lock(state.mutex);
        if (state.sink) {
            state.sink(line);
        } else if (TraceToStderr()) {
            std::string text(line);
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
    } catch (...) {
        // A failing sink must not take the light call down with it.
    }
}

}  // namespace glowlink
