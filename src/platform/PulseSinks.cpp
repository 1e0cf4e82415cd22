/*
 * Lists the server's sinks and reads and sets their volumes as blocking calls over the shared
 * connection. A request takes m_mutex, gets a ready connection from Connect, takes the main loop's
 * lock, and waits while a callback on libpulse's thread fills a local variable. Success of the
 * wait only means that the request has ended, so the local is then checked for what the server
 * answered. Volumes pass through libpulse's own record, which brings its validity check and its
 * scaling.
 */
#include "PulseSinks.h"

#include <pulse/pulseaudio.h>

#include "platform/PulseConnection.h"

#include <algorithm>
#include <utility>

namespace km7t {

// The header spells these numbers out to do without libpulse's headers; a mismatch stops the build
// here.
static_assert(kNormalVolume == PA_VOLUME_NORM);
static_assert(kMaxVolume == PA_VOLUME_MAX);
static_assert(kMaxVolumeChannels == PA_CHANNELS_MAX);

namespace {

// The channels as libpulse's volume record; false when they do not make one
// (no channel, too many, a value above the maximum).
bool ToRecord(const ChannelVolumes& channels, pa_cvolume& record) {
    // The size is checked before the copy, as the record has room for PA_CHANNELS_MAX values and
    // no more.
    if (channels.empty() || channels.size() > PA_CHANNELS_MAX) return false;
    record.channels = static_cast<std::uint8_t>(channels.size());
    std::copy(channels.begin(), channels.end(), record.values);
    return pa_cvolume_valid(&record) != 0;
}

// Only the first `channels` entries of the record's fixed array carry values.
ChannelVolumes FromRecord(const pa_cvolume& record) {
    return ChannelVolumes(record.values, record.values + record.channels);
}

}  // namespace

std::uint32_t LoudestChannel(const ChannelVolumes& channels) {
    pa_cvolume record{};
    if (!ToRecord(channels, record)) {
        // Channels libpulse would not take still get a plain maximum; the empty case is split off
        // because there is no element to read.
        return channels.empty() ? 0 : *std::max_element(channels.begin(), channels.end());
    }
    return pa_cvolume_max(&record);
}

// Channels {65536, 32768} scaled to 32768 become {32768, 16384}. Channels that make no valid
// record come back unchanged.
ChannelVolumes ScaledChannels(const ChannelVolumes& channels, std::uint32_t loudest) {
    pa_cvolume record{};
    if (!ToRecord(channels, record)) return channels;
    // The cap matters: pa_cvolume_scale returns null for a volume above the maximum, and the
    // result is dereferenced here.
    return FromRecord(*pa_cvolume_scale(&record, std::min(loudest, kMaxVolume)));
}

// ---------------------------------------------------------------------------
// PulseSinks

namespace {

struct Collected {
    std::vector<std::pair<std::uint32_t, SinkListing>> sinks;  // with their indices
    bool failed = false;
};

// Runs once per sink with eol 0, then once more without a sink: eol is positive at the end of the
// list and negative on an error.
void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* collected = static_cast<Collected*>(userdata);
    if (eol < 0) collected->failed = true;
    if (eol != 0 || !info) return;
    collected->sinks.emplace_back(
        info->index,
        SinkListing{info->name ? info->name : "", info->description ? info->description : ""});
}

// `answered` tells a sink that was found from a request that ended without one.
struct VolumeAnswer {
    std::string name;
    ChannelVolumes channels;
    bool answered = false;
};

void OnSinkVolume(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    // eol < 0: no such sink (or the request was refused); the answer stays empty.
    if (eol != 0 || !info) return;
    auto* answer = static_cast<VolumeAnswer*>(userdata);
    // Copied here because libpulse's record is valid only during the callback.
    answer->name = info->name ? info->name : "";
    answer->channels = FromRecord(info->volume);
    answer->answered = true;
}

void OnSuccess(pa_context*, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

}  // namespace

PulseSinks::PulseSinks(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

PulseSinks::~PulseSinks() = default;

// On failure the reason is already in m_error, so callers just return false.
PulseContext* PulseSinks::Connect() {
    return PulseConnection::Keep(m_pulse, m_timeout, m_error);
}

bool PulseSinks::List(std::vector<SinkListing>& sinks) {
    std::lock_guard lock(m_mutex);
    sinks.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    Collected collected;
    {
        // The lock covers sending and waiting, so the callback cannot run before the wait is set
        // up. Once the wait is over nothing writes to `collected`, and the sorting needs no lock.
        PulseContext::Lock loopLock(*pulse);
        if (!pulse->Wait(pa_context_get_sink_info_list(pulse->context(), OnSinkInfo, &collected),
                         m_timeout)) {
            m_error = "cannot ask the sound server for its sinks: " + pulse->error();
            return false;
        }
    }
    if (collected.failed) {
        m_error = "the sound server could not list its sinks";
        return false;
    }
    // Sorted by index here, whatever order the answers came in.
    std::sort(collected.sinks.begin(), collected.sinks.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, sink] : collected.sinks) sinks.push_back(std::move(sink));
    return true;
}

bool PulseSinks::Volume(const std::string& sink, std::string& name, ChannelVolumes& channels) {
    std::lock_guard lock(m_mutex);
    // Cleared first so that every failure below leaves them empty. `name` must therefore not be
    // the same string as `sink`, which is read later.
    name.clear();
    channels.clear();
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    VolumeAnswer answer;
    // Held to the end of the function because the error text below still reads the context's error
    // number.
    PulseContext::Lock loopLock(*pulse);
    if (!pulse->Wait(
            pa_context_get_sink_info_by_name(pulse->context(), sink.c_str(), OnSinkVolume, &answer),
            m_timeout)) {
        m_error = "cannot ask the sound server for the volume of " + sink + ": " + pulse->error();
        return false;
    }
    if (!answer.answered) {
        m_error = "the sound server has no sink " + sink + ": " +
                  pa_strerror(pa_context_errno(pulse->context()));
        return false;
    }
    name = std::move(answer.name);
    channels = std::move(answer.channels);
    return true;
}

bool PulseSinks::SetVolume(const std::string& name, const ChannelVolumes& channels) {
    std::lock_guard lock(m_mutex);
    pa_cvolume record{};
    // Values that make no valid record are turned down before any connection is made.
    if (!ToRecord(channels, record)) {
        m_error = "not a volume the sound server takes for " + name;
        return false;
    }
    PulseContext* pulse = Connect();
    if (!pulse) return false;
    // Stays 0 unless the server confirms the change.
    int success = 0;
    PulseContext::Lock loopLock(*pulse);
    if (!pulse->Wait(pa_context_set_sink_volume_by_name(pulse->context(), name.c_str(), &record,
                                                        OnSuccess, &success),
                     m_timeout)) {
        m_error = "cannot set the volume of " + name + ": " + pulse->error();
        return false;
    }
    if (!success) {
        // No sink of that name, or a count of channels the sink does not have.
        m_error = "the sound server refused the volume of " + name + ": " +
                  pa_strerror(pa_context_errno(pulse->context()));
        return false;
    }
    return true;
}

std::string PulseSinks::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace km7t
