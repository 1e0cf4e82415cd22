#pragma once
// The sound server's sinks as a table, for tests of the default audio
// device and of the windows that use it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "peripherals/AudioEndpoints.h"

namespace km7t::test {

class TableAudioEndpoints final : public IAudioEndpoints {
public:
    struct Sink {
        std::string name;
        std::string description;
        ChannelVolumes volumes;
    };

    std::vector<Sink> sinks;
    std::string defaultSink;  // empty: no default
    bool reachable = true;
    int volumesSet = 0;  // accepted SetSinkVolume calls

    Sink* Find(const std::string& name) {
        const auto it =
            std::find_if(sinks.begin(), sinks.end(), [&](const Sink& s) { return s.name == name; });
        return it == sinks.end() ? nullptr : &*it;
    }

    bool Sinks(std::vector<SinkListing>& listing) override {
        listing.clear();
        if (!reachable) return false;
        for (const Sink& s : sinks) listing.push_back({s.name, s.description});
        return true;
    }
    bool DefaultSink(std::string& name) override {
        name = reachable ? defaultSink : std::string();
        return reachable;
    }
    // As the server does: only a sink in the table is taken.
    bool SetDefaultSink(const std::string& name) override {
        if (!reachable || !Find(name)) return false;
        defaultSink = name;
        return true;
    }
    bool DefaultSinkVolume(std::string& name, ChannelVolumes& channels) override {
        name.clear();
        channels.clear();
        const Sink* sink = reachable ? Find(defaultSink) : nullptr;
        if (!sink) return false;
        name = sink->name;
        channels = sink->volumes;
        return true;
    }
    // As the server does: one value per channel of the sink, none above the maximum.
    bool SetSinkVolume(const std::string& name, const ChannelVolumes& channels) override {
        Sink* sink = reachable ? Find(name) : nullptr;
        if (!sink || channels.size() != sink->volumes.size() ||
            std::any_of(channels.begin(), channels.end(),
                        [](std::uint32_t v) { return v > kMaxVolume; })) {
            return false;
        }
        sink->volumes = channels;
        ++volumesSet;
        return true;
    }
};

}  // namespace km7t::test
