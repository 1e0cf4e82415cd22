#include "DevicesCommand.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/AdapterMatch.h"
#include "platform/Paths.h"
#include "platform/ProfileIni.h"
#include "platform/SoundDevices.h"

namespace km7t {

namespace {

constexpr int kLevelRate = 8000;
constexpr int kLevelSeconds = 2;
constexpr int kLevelSteps = 4;  // one line every half second

// The recorder's INI file as the recorder beside this program finds it.
std::filesystem::path RecorderIniFile(const CommandLine& cmd) {
    const auto recorder = ExecutablePath().parent_path() / "QVMKM7TRecorderEx";
    return ResolvePaths(recorder, cmd, ProcessEnvironment()).iniFile;
}

std::string Properties(const DeviceFacts& facts) {
    std::string text;
    for (const auto& [key, value] : facts.properties) {
        if (!text.empty()) text += ", ";
        text += key + "=\"" + value + "\"";
    }
    return text.empty() ? "(no serial properties)" : text;
}

void PrintDevice(const SurveyedDevice& device, const AdapterVerdict& verdict) {
    std::printf("  #%u %s\n", device.index, device.facts.name.c_str());
    std::printf("     description: \"%s\"  (%d ch, %u Hz)\n", device.facts.description.c_str(),
                device.channels, device.rate);
    std::printf("     properties:  %s\n", Properties(device.facts).c_str());
    if (verdict.adapter) {
        std::printf("     ADAPTER %s: %s\n", verdict.adapterName.c_str(), verdict.why.c_str());
    } else {
        std::printf("     not the adapter: %s\n", verdict.why.c_str());
    }
}

double Dbfs(double amplitude) {
    return amplitude <= 0 ? -96.0 : std::max(-96.0, 20.0 * std::log10(amplitude / 32768.0));
}

// The level of `source` (stereo, 8 kHz, as the recorder reads it; the
// server up-mixes a mono source) over two seconds, a line every half second.
void PrintLevel(const std::string& source) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kLevelRate, 2};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "km7tctl", PA_STREAM_RECORD, source.c_str(),
                                      "line level", &spec, nullptr, nullptr, &error);
    if (stream == nullptr) {
        std::printf("  cannot read %s: %s\n", source.c_str(), pa_strerror(error));
        return;
    }
    std::vector<std::int16_t> samples(kLevelRate * 2 * kLevelSeconds / kLevelSteps);
    for (int step = 1; step <= kLevelSteps; ++step) {
        if (pa_simple_read(stream, samples.data(), samples.size() * sizeof samples[0], &error) < 0) {
            std::printf("  reading %s failed: %s\n", source.c_str(), pa_strerror(error));
            break;
        }
        double peak = 0, sum[2] = {0, 0};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double v = samples[i];
            peak = std::max(peak, std::abs(v));
            sum[i % 2] += v * v;
        }
        const double frames = samples.size() / 2.0;
        std::printf("  %.1f s: peak %6.1f dBFS, RMS left %6.1f dBFS, right %6.1f dBFS\n",
                    step * double{kLevelSeconds} / kLevelSteps, Dbfs(peak),
                    Dbfs(std::sqrt(sum[0] / frames)), Dbfs(std::sqrt(sum[1] / frames)));
    }
    pa_simple_free(stream);
}

}  // namespace

int DevicesCommand(const std::vector<std::string>& args) {
    const CommandLine cmd = ParseCommandLine(args);
    if (!cmd.error.empty() || !cmd.rest.empty()) {
        std::fprintf(stderr, "usage: km7tctl devices [--home DIR]\n");
        return 2;
    }
    const auto ini = RecorderIniFile(cmd);
    const std::string setting = GetPrivateProfileString("DevInfoMain", "AdapterDevice", "", ini);
    const AdapterOverride override = ParseAdapterOverride(setting);

    PulseSoundDevices server(std::chrono::seconds(5));
    std::vector<SurveyedDevice> sources;
    std::vector<SurveyedDevice> sinks;
    if (!server.Survey(sources, sinks)) {
        std::fprintf(stderr, "km7tctl: cannot ask the sound server: %s\n", server.error().c_str());
        return 1;
    }

    std::printf("AdapterDevice setting: %s  (%s)\n",
                setting.empty() ? "(empty)" : ("\"" + setting + "\"").c_str(), ini.c_str());
    std::string adapterSource;
    std::string adapterName;
    std::printf("capture sources: %zu\n", sources.size());
    for (const SurveyedDevice& device : sources) {
        const AdapterVerdict verdict = JudgeAdapterDevice(device.facts, override);
        PrintDevice(device, verdict);
        if (verdict.adapter && adapterSource.empty()) {
            adapterSource = device.facts.name;
            adapterName = verdict.adapterName;
        }
    }
    std::string adapterSink;
    std::printf("sinks: %zu\n", sinks.size());
    for (const SurveyedDevice& device : sinks) {
        const AdapterVerdict verdict = JudgeAdapterDevice(device.facts, override);
        PrintDevice(device, verdict);
        if (verdict.adapter && adapterSink.empty() && verdict.adapterName == adapterName)
            adapterSink = device.facts.name;
    }

    if (adapterSource.empty()) {
        std::printf("result: no adapter: no capture source is taken (the recorder says "
                    "the KM-7T is not connected)\n");
        return 0;
    }
    std::printf("result: adapter %s: capture %s, playback %s\n", adapterName.c_str(),
                adapterSource.c_str(),
                adapterSink.empty() ? "(none: no sink has this adapter name)" : adapterSink.c_str());
    std::printf("line level of %s for %d s:\n", adapterSource.c_str(), kLevelSeconds);
    PrintLevel(adapterSource);
    return 0;
}

}  // namespace km7t
