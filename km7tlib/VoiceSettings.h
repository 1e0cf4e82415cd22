#pragma once
// The voice detector's thresholds and hold times. The recorder hands them
// over from its INI file; the environment may override each one (tests, and
// tuning a running installation without touching its settings). Pure: no
// global state, the environment lookup is passed in.
#include <functional>
#include <string>
#include <vector>

namespace km7tlib {

// The defaults were chosen by measurement at the line's own level (the
// detector hears the line at unity gain, filtered to the telephone band, in
// 10 ms frames): spoken sentences whose peaks lie anywhere from -40 dBFS to
// 0 dBFS turn the voice on within 100 ms of their first syllable, while pink
// or white noise with -50 dBFS peaks stays at least 6 dB below onDbfs, a
// 50 Hz hum at -45 dBFS is filtered out, and loud clicks, even 20 a second,
// never last onMs whatever their alignment to the frames.
struct VoiceSettings {
    // A frame at or above this level (dBFS, the louder channel's RMS in the
    // telephone band) is voice while the line is silent.
    double onDbfs = -58.0;
    // While voice is on, a frame below this level is silence. Lower than
    // onDbfs so a level hovering around one threshold does not flap.
    double offDbfs = -62.0;
    // Voice must last this long without a break to count as on.
    int onMs = 30;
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

// Reads the four settings through `lookup`, starting from `base`. A variable
// that is unset keeps the base value; one that is empty, not a number, or out
// of range keeps it too and adds a line to `problems` (when given). When the
// off threshold ends up above the on threshold it is lowered to the on
// threshold (no hysteresis rather than a detector that can never turn off).
VoiceSettings ReadVoiceSettings(const VoiceSettings& base, const EnvLookup& lookup,
                                std::vector<std::string>* problems);
// The same, from the defaults.
inline VoiceSettings ReadVoiceSettings(const EnvLookup& lookup,
                                       std::vector<std::string>* problems) {
    return ReadVoiceSettings(VoiceSettings{}, lookup, problems);
}

}  // namespace km7tlib
