#pragma once
// The media player the playback window plays recordings with: it opens a
// file without starting it, plays, pauses, stops, plays at a rate, reports
// duration and position in seconds and seeks. The program uses QtMediaPlayer
// (QMediaPlayer on the output the window chose); tests a scripted fake.
//
// UI thread only.
#include <string>

namespace km7t {

enum class MediaStatus {
    NoMedia,   // nothing opened, or closed
    Loading,   // opened, being read
    Loaded,    // ready, not playing
    Buffered,  // playing or ready to play on at once
    EndOfMedia,
    Invalid,   // the file could not be opened or played
};

class IMediaPlayer {
public:
    virtual ~IMediaPlayer() = default;
    // Opens `path` without starting it; the previous file is let go of.
    virtual void Open(const std::string& path) = 0;
    // Lets go of the file (stops first).
    virtual void Close() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Stops and goes back to the start.
    virtual void Stop() = 0;
    // 1.0 normal speed, 1.5 fast forward.
    virtual void SetRate(double rate) = 0;
    // Plays on the sound server's output `id` (a sink name).
    virtual void SetOutputDevice(const std::string& id) = 0;

    // A file is open and playable (loading counts): the duration and the
    // position may be read. False before the first Open, after Close and
    // when the file failed.
    virtual bool HasMedia() const = 0;
    // Seconds; 0 while unknown.
    virtual double Duration() const = 0;
    // Seconds from the start; 0 when stopped and once the file has played
    // to its end.
    virtual double Position() const = 0;
    virtual void SetPosition(double seconds) = 0;
    virtual MediaStatus Status() const = 0;
    // Why the file failed; empty when it did not.
    virtual std::string ErrorText() const = 0;
};

}  // namespace km7t
