#include "AdapterDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace km7tlib {

static_assert(kVolumeNorm == PA_VOLUME_NORM);

namespace {

using Lock = PulseLoop::Lock;

struct FoundDevice {
    const std::string* adapterName = nullptr;
    const km7t::AdapterOverride* override = nullptr;
    bool found = false;
    std::string name;
    std::uint32_t index = 0;
    int channels = 0;
};

// The recorder's rule (platform/AdapterMatch.h) decides; the device is the
// one the recorder took when the rule gives it the recorder's adapter name.
template <class Info>
void Consider(FoundDevice& f, const Info& i, km7t::DeviceFacts::Kind kind, bool monitor) {
    if (f.found) return;
    km7t::DeviceFacts facts;
    facts.kind = kind;
    facts.name = i.name != nullptr ? i.name : "";
    facts.description = i.description != nullptr ? i.description : facts.name;
    facts.monitor = monitor;
    const pa_proplist* list = i.proplist;
    if (list != nullptr) {
        facts.properties = km7t::AdapterPropertiesFrom(
            [list](const char* key) { return pa_proplist_gets(list, key); });
    }
    const km7t::AdapterVerdict verdict = km7t::JudgeAdapterDevice(facts, *f.override);
    if (!verdict.adapter || verdict.adapterName != *f.adapterName) return;
    f.found = true;
    f.name = facts.name;
    f.index = i.index;
    f.channels = i.volume.channels;
}

struct ReadVolume {
    bool found = false;
    std::vector<std::uint32_t> channels;
};

void StoreVolume(ReadVolume& out, const pa_cvolume& v) {
    out.found = true;
    out.channels.assign(v.values, v.values + v.channels);
}

void OnSuccess(pa_context*, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

}  // namespace

AdapterDevice::AdapterDevice(EventSink events) : m_events(std::move(events)) {}

AdapterDevice::~AdapterDevice() {
    if (m_loop.Context() != nullptr) {
        Lock lock(m_loop);
        StopStream();
        pa_context_set_subscribe_callback(m_loop.Context(), nullptr, nullptr);
    }
    m_loop.Close();
}

int AdapterDevice::Open(const std::string& adapterName, const km7t::AdapterOverride& override,
                        EventSink events, std::unique_ptr<AdapterDevice>& out) {
    std::unique_ptr<AdapterDevice> device(new AdapterDevice(std::move(events)));
    AdapterDevice* self = device.get();
    if (!device->m_loop.Connect("KM7TLib", kServerTimeout, [self] { self->NoteRemoved(); })) {
        return KM7T_ERR_SERVER;
    }
    const int rc = device->FindDevices(adapterName, override);
    if (rc != KM7T_OK) return rc;
    out = std::move(device);
    return KM7T_OK;
}

int AdapterDevice::FindDevices(const std::string& adapterName,
                               const km7t::AdapterOverride& override) {
    Lock lock(m_loop);
    pa_context* c = m_loop.Context();

    // Lists come in index order; the first device the rule names
    // `adapterName` wins (monitors of sinks never do).
    FoundDevice source;
    source.adapterName = &adapterName;
    source.override = &override;
    pa_operation* op = pa_context_get_source_info_list(
        c,
        [](pa_context*, const pa_source_info* i, int eol, void* userdata) {
            if (eol != 0 || i == nullptr) return;
            Consider(*static_cast<FoundDevice*>(userdata), *i, km7t::DeviceFacts::Kind::Source,
                     i->monitor_of_sink != PA_INVALID_INDEX);
        },
        &source);
    if (!m_loop.WaitOperation(op, kServerTimeout)) return FailureCode();
    if (!source.found) return KM7T_ERR_NO_SOURCE;

    FoundDevice sink;
    sink.adapterName = &adapterName;
    sink.override = &override;
    op = pa_context_get_sink_info_list(
        c,
        [](pa_context*, const pa_sink_info* i, int eol, void* userdata) {
            if (eol != 0 || i == nullptr) return;
            Consider(*static_cast<FoundDevice*>(userdata), *i, km7t::DeviceFacts::Kind::Sink,
                     false);
        },
        &sink);
    if (!m_loop.WaitOperation(op, kServerTimeout)) return FailureCode();
    if (!sink.found) return KM7T_ERR_NO_SINK;

    m_sourceDevice = {source.name, source.index, source.channels};
    m_sinkDevice = {sink.name, sink.index, sink.channels};
    return KM7T_OK;
}

int AdapterDevice::FailureCode() const {
    if (m_removed.load()) return KM7T_ERR_REMOVED;
    if (!m_loop.ContextReady()) return KM7T_ERR_SERVER;
    return KM7T_ERR_OPERATION;
}

// ---- removal watch ----

int AdapterDevice::StartRemovalWatch() {
    Lock lock(m_loop);
    if (m_removalWatch) return KM7T_OK;
    if (m_removed.load()) return KM7T_ERR_REMOVED;
    pa_context* c = m_loop.Context();
    pa_context_set_subscribe_callback(c, &AdapterDevice::OnSubscription, this);
    int success = 0;
    pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, &OnSuccess, &success);
    if (!m_loop.WaitOperation(op, kServerTimeout) || !success) {
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        return FailureCode();
    }

    // A source that went away between Init and the subscription sent its
    // event before we listened: look whether it is still there.
    ReadVolume still;
    op = pa_context_get_source_info_by_index(
        c, m_sourceDevice.index,
        [](pa_context*, const pa_source_info* i, int eol, void* userdata) {
            if (eol == 0 && i != nullptr)
                StoreVolume(*static_cast<ReadVolume*>(userdata), i->volume);
        },
        &still);
    if (!m_loop.WaitOperation(op, kServerTimeout)) {
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        return FailureCode();
    }
    m_removalWatch = true;
    if (!still.found) NoteRemoved();
    OnWatchesChanged();
    return KM7T_OK;
}

void AdapterDevice::OnSubscription(pa_context*, pa_subscription_event_type_t t, std::uint32_t idx,
                                   void* userdata) {
    auto* self = static_cast<AdapterDevice*>(userdata);
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_REMOVE &&
        idx == self->m_sourceDevice.index) {
        self->NoteRemoved();
    }
}

// ---- voice watch ----

namespace {

// The recorder's settings with the environment's overrides.
VoiceSettings EffectiveVoiceSettings(const VoiceSettings& base) {
    std::vector<std::string> problems;
    const VoiceSettings settings = ReadVoiceSettings(
        base, [](const char* name) -> const char* { return std::getenv(name); }, &problems);
    for (const std::string& p : problems) std::fprintf(stderr, "KM7TLib: %s\n", p.c_str());
    return settings;
}

}  // namespace

void AdapterDevice::ApplyVoiceSettings(const VoiceSettings& base) {
    Lock lock(m_loop);
    if (!m_detector) return;
    m_detector = std::make_unique<VoiceDetector>(EffectiveVoiceSettings(base), kSampleRate,
                                                 kChannels, kAnalysisFrameMs);
    if (m_voice.exchange(false) && m_voiceWatch && m_removalWatch && !m_removed.load())
        Emit(KM7T_EVENT_VOICE_OFF);
}

int AdapterDevice::StartVoiceWatch(const VoiceSettings& base) {
    Lock lock(m_loop);
    if (m_voiceWatch) return KM7T_OK;
    if (m_removed.load()) return KM7T_ERR_REMOVED;

    m_detector = std::make_unique<VoiceDetector>(EffectiveVoiceSettings(base), kSampleRate,
                                                 kChannels, kAnalysisFrameMs);

    const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, kSampleRate, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    m_stream = pa_stream_new(m_loop.Context(), "KM-7T voice detection", &sampleSpec, &map);
    if (m_stream == nullptr) return FailureCode();
    pa_stream_set_state_callback(m_stream, &AdapterDevice::OnStreamState, this);
    pa_stream_set_read_callback(m_stream, &AdapterDevice::OnStreamRead, this);

    // Each fragment is one wake-up of the loop thread; its frames are
    // analysed together, so the decision lags the line by one fragment.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &sampleSpec));
    // DONT_MOVE: when the adapter goes, the stream fails instead of being
    // moved silently to another microphone.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, m_sourceDevice.name.c_str(), &attr, flags) < 0) {
        const int rc = FailureCode();
        StopStream();
        return rc;
    }
    const bool settled = m_loop.WaitUntil(
        [this] {
            const pa_stream_state_t s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        },
        kServerTimeout);
    if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        const int rc = FailureCode();
        StopStream();
        return rc;
    }
    m_voiceWatch = true;
    OnWatchesChanged();
    return KM7T_OK;
}

void AdapterDevice::StopStream() {
    if (m_stream == nullptr) return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void AdapterDevice::OnStreamState(pa_stream* s, void* userdata) {
    auto* self = static_cast<AdapterDevice*>(userdata);
    self->m_loop.Signal();
    // Only a stream that ran counts: one that fails while starting is the
    // start's failure, reported by StartVoiceWatch.
    if (pa_stream_get_state(s) == PA_STREAM_FAILED && self->m_voiceWatch) self->NoteRemoved();
}

void AdapterDevice::OnStreamRead(pa_stream* s, std::size_t, void* userdata) {
    auto* self = static_cast<AdapterDevice*>(userdata);
    try {
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) return;
            if (bytes == 0) return;  // nothing buffered after all
            self->OnSamples(data, bytes);
            if (pa_stream_drop(s) < 0) return;
        }
    } catch (...) {
        // Out of memory in the conversion buffer: this block goes unheard.
    }
}

void AdapterDevice::OnSamples(const void* data, std::size_t bytes) {
    if (m_removed.load() || !m_detector) return;
    // A hole (data lost by the server) counts as silence of its length.
    m_samples.resize(bytes / sizeof(std::int16_t));
    if (data != nullptr) {
        std::memcpy(m_samples.data(), data, m_samples.size() * sizeof(std::int16_t));
    } else {
        std::fill(m_samples.begin(), m_samples.end(), std::int16_t{0});
    }
    for (const VoiceDetector::Event& e : m_detector->Feed(m_samples)) {
        const bool on = e.change == VoiceDetector::Change::VoiceOn;
        m_voice.store(on);
        if (m_voiceWatch && m_removalWatch) Emit(on ? KM7T_EVENT_VOICE_ON : KM7T_EVENT_VOICE_OFF);
    }
    const double centi = std::round(m_detector->LastLevelDbfs() * 100.0);
    m_level.store(static_cast<std::int32_t>(std::max(centi, double{kSilenceCentiDbfs})));
}

// ---- events ----

void AdapterDevice::NoteRemoved() {
    m_removed.store(true);
    m_voice.store(false);
    m_level.store(kSilenceCentiDbfs);
    if (m_voiceWatch && m_removalWatch && !m_removedPosted) {
        m_removedPosted = true;
        Emit(KM7T_EVENT_REMOVED);
    }
}

void AdapterDevice::OnWatchesChanged() {
    if (!(m_voiceWatch && m_removalWatch)) return;
    // What happened while only one watch ran is told now, once.
    if (m_removed.load()) {
        if (!m_removedPosted) {
            m_removedPosted = true;
            Emit(KM7T_EVENT_REMOVED);
        }
    } else if (m_voice.load()) {
        Emit(KM7T_EVENT_VOICE_ON);
    }
}

void AdapterDevice::Emit(int event) {
    try {
        if (m_events) m_events(event);
    } catch (...) {
        // The recorder's queue could not take it; nothing to do on this thread.
    }
}

// ---- volumes ----

// The detector must hear the line as it is whatever the recording volumes
// say (at a low volume quiet calls would go unnoticed, at 0 every call), so
// the source is put at its normal volume, also undoing an attenuation that a
// mixer or an earlier program left, and the volumes become the recorder's
// gain.
int AdapterDevice::SetRecVolume(const VolumePercent& v) {
    const std::vector<std::uint32_t> unity(
        static_cast<std::size_t>(std::max(1, m_sourceDevice.channels)), kVolumeNorm);
    const int rc = SetChannelVolumes(Kind::Source, unity);
    if (rc == KM7T_OK) m_recVolume = v;
    return rc;
}
// The sink reads back exactly what was set while the server still holds the
// channel volumes it was given; otherwise (a mixer) from its channels.
int AdapterDevice::GetPlayVolume(VolumePercent& out) {
    Lock lock(m_loop);
    ReadVolume read;
    pa_operation* op = pa_context_get_sink_info_by_name(
        m_loop.Context(), m_sinkDevice.name.c_str(),
        [](pa_context*, const pa_sink_info* i, int eol, void* userdata) {
            if (eol == 0 && i != nullptr) StoreVolume(*static_cast<ReadVolume*>(userdata), i->volume);
        },
        &read);
    if (!m_loop.WaitOperation(op, kServerTimeout)) return FailureCode();
    if (!read.found) return KM7T_ERR_OPERATION;
    out = m_lastPlay && m_lastPlay->channels == read.channels ? m_lastPlay->values
                                                              : FromChannelVolumes(read.channels);
    return KM7T_OK;
}

int AdapterDevice::SetPlayVolume(const VolumePercent& v) {
    const std::vector<std::uint32_t> channels = ToChannelVolumes(v, m_sinkDevice.channels);
    const int rc = SetChannelVolumes(Kind::Sink, channels);
    if (rc == KM7T_OK) m_lastPlay = LastSet{v, channels};
    return rc;
}

int AdapterDevice::SetChannelVolumes(Kind kind, const std::vector<std::uint32_t>& channels) {
    const Device& device = kind == Kind::Source ? m_sourceDevice : m_sinkDevice;
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<std::uint8_t>(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) cv.values[i] = channels[i];
    if (!pa_cvolume_valid(&cv)) return KM7T_ERR_ARGUMENT;

    Lock lock(m_loop);
    int success = 0;
    pa_operation* op = kind == Kind::Source
                           ? pa_context_set_source_volume_by_name(
                                 m_loop.Context(), device.name.c_str(), &cv, &OnSuccess, &success)
                           : pa_context_set_sink_volume_by_name(
                                 m_loop.Context(), device.name.c_str(), &cv, &OnSuccess, &success);
    if (!m_loop.WaitOperation(op, kServerTimeout)) return FailureCode();
    if (!success) return FailureCode();
    return KM7T_OK;
}

// ---- receive line ----

// The adapter's switch has no counterpart on the sound server; the state is
// published as a property of this client, so that anyone who lists the
// server's clients (pactl list clients, tools/virtual-adapter recv-line) can
// see which side the handset hears.
int AdapterDevice::PublishRecvLine(int line) {
    Lock lock(m_loop);
    if (!m_loop.ContextReady()) return FailureCode();
    pa_proplist* properties = pa_proplist_new();
    if (properties == nullptr) return KM7T_ERR_INTERNAL;
    pa_proplist_sets(properties, kRecvLineProperty, line == 1 ? "1" : "0");
    int success = 0;
    pa_operation* op = pa_context_proplist_update(m_loop.Context(), PA_UPDATE_REPLACE, properties,
                                                  &OnSuccess, &success);
    pa_proplist_free(properties);
    if (!m_loop.WaitOperation(op, kServerTimeout) || !success) return FailureCode();
    return KM7T_OK;
}

}  // namespace km7tlib
