#include "SoundDevices.h"

#include <pulse/pulseaudio.h>

#include "platform/PulseConnection.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace km7t {

std::string CutToCharacters(std::string_view utf8, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) {  // the first byte of a character
            if (chars == count) return std::string(utf8.substr(0, i));
            ++chars;
        }
    }
    return std::string(utf8);
}

namespace {

std::vector<std::pair<std::string, std::string>> AdapterPropertiesOf(const pa_proplist* list) {
    if (list == nullptr) return {};
    return AdapterPropertiesFrom([list](const char* key) { return pa_proplist_gets(list, key); });
}

SoundDevice DeviceOf(std::uint32_t index, const char* name, const char* description,
                     const pa_sample_spec& sampleFormat, const pa_proplist* properties) {
    SoundDevice device;
    device.index = index;
    device.name = name ? name : "";
    device.description = description ? description : device.name;
    device.productName = CutToCharacters(device.description, kMaxProductNameChars);
    device.channels = sampleFormat.channels;
    device.formats = kServerWaveFormats;
    device.properties = AdapterPropertiesOf(properties);
    return device;
}

SurveyedDevice SurveyOf(DeviceFacts::Kind kind, std::uint32_t index, const char* name,
                        const char* description, bool monitor, const pa_sample_spec& spec,
                        const pa_proplist* properties) {
    SurveyedDevice row;
    row.facts.kind = kind;
    row.facts.name = name ? name : "";
    row.facts.description = description ? description : row.facts.name;
    row.facts.monitor = monitor;
    row.facts.properties = AdapterPropertiesOf(properties);
    row.index = index;
    row.channels = spec.channels;
    row.rate = spec.rate;
    return row;
}

}  // namespace

std::optional<SoundDevice> CaptureDeviceOf(const pa_source_info& source) {
    if (source.monitor_of_sink != PA_INVALID_INDEX) return std::nullopt;
    return DeviceOf(source.index, source.name, source.description, source.sample_spec,
                    source.proplist);
}

SoundDevice PlaybackDeviceOf(const pa_sink_info& sink) {
    return DeviceOf(sink.index, sink.name, sink.description, sink.sample_spec, sink.proplist);
}

DeviceFacts FactsOf(const SoundDevice& device, DeviceFacts::Kind kind) {
    DeviceFacts facts;
    facts.kind = kind;
    facts.name = device.name;
    facts.description = device.description.empty() ? device.productName : device.description;
    facts.properties = device.properties;
    return facts;
}

// ---------------------------------------------------------------------------
// PulseSoundDevices

namespace {

// One listing request's rows, filled on the loop thread by OnInfo; `Row` is what the caller
// keeps of each device, `Make` turns the server's record into one (or leaves it out).
template <typename Row>
struct Collected {
    std::vector<Row> rows;
    bool failed = false;
};

template <typename Row, typename Info, std::optional<Row> (*Make)(const Info&)>
void OnInfo(pa_context*, const Info* info, int eol, void* userdata) {
    auto* collected = static_cast<Collected<Row>*>(userdata);
    if (eol < 0) collected->failed = true;
    if (eol != 0 || !info) return;
    if (auto row = Make(*info)) collected->rows.push_back(std::move(*row));
}

std::optional<SoundDevice> PlaybackRowOf(const pa_sink_info& sink) {
    return PlaybackDeviceOf(sink);
}

std::optional<SurveyedDevice> SurveyedSourceOf(const pa_source_info& info) {
    return SurveyOf(DeviceFacts::Kind::Source, info.index, info.name, info.description,
                    info.monitor_of_sink != PA_INVALID_INDEX, info.sample_spec, info.proplist);
}

std::optional<SurveyedDevice> SurveyedSinkOf(const pa_sink_info& info) {
    return SurveyOf(DeviceFacts::Kind::Sink, info.index, info.name, info.description, false,
                    info.sample_spec, info.proplist);
}

// Sends one listing request and waits for its last row; the rows come back in index order.
template <typename Row, typename Request>
bool Enumerate(PulseContext& pulse, std::chrono::milliseconds timeout, Request request,
               std::vector<Row>& rows, std::string& error) {
    Collected<Row> collected;
    {
        PulseContext::Lock lock(pulse);
        if (!pulse.Wait(request(pulse.context(), &collected), timeout)) {
            error = pulse.error();
            return false;
        }
    }
    if (collected.failed) {
        error = "the sound server could not list its devices";
        return false;
    }
    std::sort(collected.rows.begin(), collected.rows.end(),
              [](const Row& a, const Row& b) { return a.index < b.index; });
    rows = std::move(collected.rows);
    return true;
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    // No info: the server refused the request (the answer stays empty).
    if (!info) return;
    *static_cast<std::optional<std::string>*>(userdata) =
        info->default_sink_name ? info->default_sink_name : "";
}

void OnSuccess(pa_context*, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

}  // namespace

PulseSoundDevices::PulseSoundDevices(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

PulseSoundDevices::~PulseSoundDevices() = default;

PulseContext* PulseSoundDevices::Connect() {
    return PulseConnection::Keep(m_pulse, m_timeout, m_error);
}

bool PulseSoundDevices::Capture(std::vector<SoundDevice>& devices) {
    std::lock_guard lock(m_mutex);
    devices.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    return Enumerate(
        *pulse, m_timeout,
        [](pa_context* c, Collected<SoundDevice>* collected) {
            return pa_context_get_source_info_list(
                c, OnInfo<SoundDevice, pa_source_info, CaptureDeviceOf>, collected);
        },
        devices, m_error);
}

bool PulseSoundDevices::Playback(std::vector<SoundDevice>& devices) {
    std::lock_guard lock(m_mutex);
    devices.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    return Enumerate(
        *pulse, m_timeout,
        [](pa_context* c, Collected<SoundDevice>* collected) {
            return pa_context_get_sink_info_list(
                c, OnInfo<SoundDevice, pa_sink_info, PlaybackRowOf>, collected);
        },
        devices, m_error);
}

bool PulseSoundDevices::DefaultPlayback(std::string& name) {
    std::lock_guard lock(m_mutex);
    name.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    std::optional<std::string> answer;
    PulseContext::Lock loopLock(*pulse);
    if (!pulse->Wait(pa_context_get_server_info(pulse->context(), OnServerInfo, &answer),
                     m_timeout)) {
        m_error = "cannot ask the sound server for its default playback device: " + pulse->error();
        return false;
    }
    if (!answer) {
        m_error = "the sound server did not say which playback device is its default: " +
                  std::string(pa_strerror(pa_context_errno(pulse->context())));
        return false;
    }
    name = std::move(*answer);
    return true;
}

bool PulseSoundDevices::SetDefaultPlayback(const std::string& name) {
    std::lock_guard lock(m_mutex);
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    int success = 0;
    PulseContext::Lock loopLock(*pulse);
    if (!pulse->Wait(
            pa_context_set_default_sink(pulse->context(), name.c_str(), OnSuccess, &success),
            m_timeout)) {
        m_error = "cannot make " + name + " the default playback device: " + pulse->error();
        return false;
    }
    if (!success) {
        // No sink of that name (a source's name included), or no valid name.
        m_error = "the sound server refused " + name + " as its default playback device: " +
                  pa_strerror(pa_context_errno(pulse->context()));
        return false;
    }
    return AwaitDefaultPlayback(*pulse, name);
}

bool PulseSoundDevices::AwaitDefaultPlayback(PulseContext& pulse, const std::string& name) {
    // PulseAudio names the new default at once. PipeWire's PulseAudio service
    // keeps the choice as the configured default and names it the default
    // only once WirePlumber has followed it, a few milliseconds later; until
    // then the server's default (and "@DEFAULT_SINK@") is still the earlier
    // sink, and a volume set or a player started at once would act on that
    // one. So this returns once the server names the sink.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + m_timeout;
    for (;;) {
        std::optional<std::string> answer;
        if (!pulse.Wait(pa_context_get_server_info(pulse.context(), OnServerInfo, &answer),
                        m_timeout)) {
            m_error = "cannot ask the sound server for its default playback device: " +
                      pulse.error();
            return false;
        }
        if (answer && *answer == name) return true;
        if (Clock::now() >= deadline) {
            m_error = "the sound server took " + name + " as its default playback device but " +
                      "still names " + answer.value_or("none");
            return false;
        }
        // The lock is released meanwhile: the server's answers come on
        // libpulse's thread.
        pa_threaded_mainloop_unlock(pulse.mainloop());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(pulse.mainloop());
    }
}

bool PulseSoundDevices::Survey(std::vector<SurveyedDevice>& sources,
                               std::vector<SurveyedDevice>& sinks) {
    std::lock_guard lock(m_mutex);
    sources.clear();
    sinks.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    const bool listed =
        Enumerate(
            *pulse, m_timeout,
            [](pa_context* c, Collected<SurveyedDevice>* collected) {
                return pa_context_get_source_info_list(
                    c, OnInfo<SurveyedDevice, pa_source_info, SurveyedSourceOf>, collected);
            },
            sources, m_error) &&
        Enumerate(
            *pulse, m_timeout,
            [](pa_context* c, Collected<SurveyedDevice>* collected) {
                return pa_context_get_sink_info_list(
                    c, OnInfo<SurveyedDevice, pa_sink_info, SurveyedSinkOf>, collected);
            },
            sinks, m_error);
    if (!listed) sources.clear();  // both lists or neither
    return listed;
}

std::string PulseSoundDevices::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace km7t
