#pragma once
// The voice detector's thresholds and hold times, and how they are read from
// the environment so they can be tuned on a running installation without a
// rebuild. Pure: no global state, the environment lookup is passed in.
#include <functional>
#include <string>
#include <vector>

namespace km7tlib {

struct VoiceSettings {
    // A frame at or above this level (dBFS, the louder channel's RMS) is voice
    // while the line is silent.
    double onDbfs = -40.0;
    // While voice is on, a frame below this level is silence. Lower than
    // onDbfs so a level hovering around one threshold does not flap.
    double offDbfs = -46.0;
    // Voice must last this long without a break to count as on.
    int onMs = 100;
    // Silence must last this long without a break to count as off; shorter
    // pauses between words keep the voice on.
    int offMs = 800;
};

// Environment variable names and their accepted ranges.
inline constexpr const char* kEnvOnDbfs = "KM7T_VOICE_ON_DBFS";
inline constexpr const char* kEnvOffDbfs = "KM7T_VOICE_OFF_DBFS";
inline constexpr const char* kEnvOnMs = "KM7T_VOICE_ON_MS";
inline constexpr const char* kEnvOffMs = "KM7T_VOICE_OFF_MS";
inline constexpr double kMinDbfs = -120.0;
inline constexpr double kMaxDbfs = 0.0;
inline constexpr int kMaxHoldMs = 60000;

// Returns the value of an environment variable, or nullptr when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

// Reads the four settings through `lookup`. A variable that is unset keeps
// its default; one that is empty, not a number, or out of range keeps its
// default and adds a line to `problems` (when given). When the off threshold
// ends up above the on threshold it is lowered to the on threshold (no
// hysteresis rather than a detector that can never turn off).
VoiceSettings ReadVoiceSettings(const EnvLookup& lookup, std::vector<std::string>* problems);

}  // namespace km7tlib
