/*
 * Lays textual overrides from a lookup function over a base set of voice settings. Each value is
 * parsed and range-checked on its own; a bad one keeps the base value and adds a line to the
 * optional problem list. The two thresholds are compared last, once both are final.
 */
#include "VoiceSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace km7tlib {

namespace {

// Whole-string parse: "12abc" or "" is not a number.
bool ParseDouble(const char* text, double& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // strtod reports range errors only through errno, hence the reset above, and it accepts "nan"
    // and "inf", which isfinite turns away.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseInt(const char* text, long& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" is 10 and "0x10" fails at the x.
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    out = v;
    return true;
}

void Report(std::vector<std::string>* problems, const char* name, const char* value,
            const char* expected, const std::string& kept) {
    if (problems == nullptr) return;
    std::ostringstream line;
    line << name << "=\"" << value << "\" is not " << expected << "; using " << kept;
    problems->push_back(line.str());
}

void ReadDbfs(const EnvLookup& lookup, const char* name, double& value,
              std::vector<std::string>* problems) {
    const char* text = lookup(name);
    // A null result means not set and keeps the value silently, whereas an empty string counts as
    // set and is reported.
    if (text == nullptr) return;
    double v = 0;
    if (ParseDouble(text, v) && v >= kMinDbfs && v <= kMaxDbfs) {
        value = v;
        return;
    }
    std::ostringstream kept;
    kept << value;
    Report(problems, name, text, "a level in dBFS from -120 to 0", kept.str());
}

void ReadMs(const EnvLookup& lookup, const char* name, int& value,
            std::vector<std::string>* problems) {
    const char* text = lookup(name);
    if (text == nullptr) return;
    long v = 0;
    // Checked while still a long, so a huge number cannot wrap into range when narrowed to int.
    if (ParseInt(text, v) && v >= 0 && v <= kMaxHoldMs) {
        value = static_cast<int>(v);
        return;
    }
    Report(problems, name, text, "a whole number of milliseconds from 0 to 60000",
           std::to_string(value));
}

}  // namespace

VoiceSettings ReadVoiceSettings(const VoiceSettings& base, const EnvLookup& lookup,
                                std::vector<std::string>* problems) {
    VoiceSettings s = base;
    ReadDbfs(lookup, kEnvOnDbfs, s.onDbfs, problems);
    ReadDbfs(lookup, kEnvOffDbfs, s.offDbfs, problems);
    ReadMs(lookup, kEnvOnMs, s.onMs, problems);
    ReadMs(lookup, kEnvOffMs, s.offMs, problems);
    // Overriding one threshold can cross the other: with a base of -35 on and -40 off, an on level
    // of -50 pulls off down to -50 too.
    if (s.offDbfs > s.onDbfs) {
        if (problems != nullptr) {
            std::ostringstream line;
            line << kEnvOffDbfs << " (" << s.offDbfs << ") is above " << kEnvOnDbfs << " ("
                 << s.onDbfs << "); using " << s.onDbfs << " for both";
            problems->push_back(line.str());
        }
        s.offDbfs = s.onDbfs;
    }
    return s;
}

}  // namespace km7tlib
