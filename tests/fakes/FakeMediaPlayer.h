#pragma once
// A media player the test plays: it records every call and reports the
// duration, position and media the test sets, as a player would while it
// plays. Position moves only when the test moves it.
#include <string>
#include <vector>

#include "player/IMediaPlayer.h"

namespace km7t::test {

class FakeMediaPlayer final : public IMediaPlayer {
public:
    std::vector<std::string> calls;
    std::string opened;
    std::string output;
    double rate = 1.0;
    double duration = 0.0;
    double position = 0.0;
    bool playable = true;  // false: the file failed to open
    MediaStatus status = MediaStatus::NoMedia;
    std::string error;
    int reads = 0;  // Duration and Position calls

    void Open(const std::string& path) override {
        calls.push_back("Open " + path);
        opened = path;
        position = 0.0;
        status = playable ? MediaStatus::Loaded : MediaStatus::Invalid;
    }
    void Close() override {
        calls.push_back("Close");
        opened.clear();
        status = MediaStatus::NoMedia;
    }
    void Play() override { calls.push_back("Play"); }
    void Pause() override { calls.push_back("Pause"); }
    void Stop() override {
        calls.push_back("Stop");
        position = 0.0;
    }
    void SetRate(double r) override {
        rate = r;
        calls.push_back("Rate " + std::to_string(r).substr(0, 3));
    }
    void SetOutputDevice(const std::string& id) override {
        output = id;
        calls.push_back("Output " + id);
    }
    bool HasMedia() const override {
        return !opened.empty() && status != MediaStatus::Invalid && status != MediaStatus::NoMedia;
    }
    double Duration() const override {
        ++const_cast<FakeMediaPlayer*>(this)->reads;
        return duration;
    }
    double Position() const override {
        ++const_cast<FakeMediaPlayer*>(this)->reads;
        return position;
    }
    void SetPosition(double seconds) override {
        position = seconds;
        calls.push_back("Seek " + std::to_string(seconds));
    }
    MediaStatus Status() const override { return status; }
    std::string ErrorText() const override { return error; }
};

}  // namespace km7t::test
