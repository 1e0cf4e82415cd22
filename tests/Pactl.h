#pragma once
// The sound server as another program sees it: pactl's answers, for tests
// that run against the virtual adapter's daemon (PULSE_SERVER set).
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace km7t::test {

// What `pactl ARGUMENTS` prints (stderr dropped); empty when it fails.
inline std::string Pactl(const std::string& arguments) {
    FILE* pactl = ::popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pactl) return "";
    std::string out;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pactl)) out += chunk;
    return ::pclose(pactl) == 0 ? out : "";
}

// Whether `pactl ARGUMENTS` succeeds (its output dropped).
inline bool PactlRuns(const std::string& arguments) {
    return std::system(("pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line of `pactl ARGUMENTS`, without its line end.
inline std::string PactlLine(const std::string& arguments) {
    const std::string out = Pactl(arguments);
    return out.substr(0, out.find('\n'));
}

// A sink's volume per channel as the desktop shows it, in whole percent
// ("front-left: 32768 /  50% / ...").
inline std::vector<int> SinkPercent(const std::string& sink) {
    const std::string out = Pactl("get-sink-volume " + sink);
    static const std::regex channel(R"((\d+) /\s*(\d+)%)");
    std::vector<int> percent;
    for (std::sregex_iterator it(out.begin(), out.end(), channel), end; it != end; ++it) {
        percent.push_back(std::stoi((*it)[2]));
    }
    return percent;
}

}  // namespace km7t::test
