#pragma once
// The playback window's media player on Qt Multimedia: a QMediaPlayer with
// its QAudioOutput on the sound server's output the window chose.
//
// Qt 6.4 (GStreamer) takes a rate given before the media is buffered as
// said but plays at normal speed, and sets a rate by a seek of the pipeline,
// which flushes the sink's stream. So a play at a rate other than 1 (from
// the start or a position, or on from where the sound is when the rate
// changes while it plays: fast forward) pauses the fresh load (see below)
// until it has prerolled (LoadedMedia), gives the rate there, while its
// stream has played nothing, and plays. Given to
// the playing pipeline instead, the rate's flush left PipeWire's stream with
// a time far off (pa_stream_get_time jumped by hours), the sink slaved its
// clock to that and the file never reached its end. At the end of the file
// the position reads 0, which is how the window notices the end.
//
// The sound server's clock and Qt's pipeline. Qt 6.4 drives its pipeline by
// the system clock, so GStreamer's pulsesink slaves its own clock (the time
// libpulse gives for its stream) to it, skipping samples whenever the two
// drift apart by more than its threshold (20 ms in its debug output). The
// stream is created when the media is loaded, corked until play; libpulse 16.1
// reports the time of such a stream, which has played nothing yet, as running
// on with the wall clock (`pa_stream_get_time` of a START_CORKED stream, any
// sink). A play after the file had sat loaded for t seconds therefore began
// with the sink clock t ahead; the sink left out stretches of 150-600 frames
// until it had made that up (t = 0.7 s: about 18 % of a 2 s file; t = 2 s:
// over half) and lost the end, as Qt pauses the pipeline at end of stream
// while the stream still lags behind. With the sound server's clock as the
// pipeline's clock (gst-launch) the same sink plays everything, and Qt offers
// no way to choose it or set a property of the sink.
//
// So every play that starts the sound loads the media afresh and plays it at
// once from its first frame, and the stream is created as the sound starts:
// Play() from the start (after Open, Stop or the end) loads the file itself;
// Play() from a position chosen while stopped or paused, Play() after Pause
// (from the position the pipeline paused at) and a seek while playing load a
// WAV file made of the file's header and its sound from that position on
// (WavTail, read from the file as the player asks). A seek of the loaded
// pipeline instead, before play or while playing, flushes the stream, and
// the sink then left out hundreds of frames after it and the end, much as
// after a wait. Position() and Duration() add the seconds left out, so the
// window sees the whole file's. Every frame from the start or position is
// heard in order; at the end the frames the stream still holds when Qt
// pauses the pipeline are lost: its lag at the start, below the threshold
// and so never made up (0-11 ms measured). A resume after Pause loses what
// the stream held when it was corked (17-29 ms measured, at the pause point;
// Qt's own resume lost as much, most of it some 0.2 s later as the sink
// caught up with the clock). A file that is no WAV file this can cut is
// seeked by Qt.
#include <QObject>
#include <QString>
#include <memory>

#include "player/IMediaPlayer.h"

class QAudioOutput;
class QMediaPlayer;
class QUrl;

namespace km7t {

class QtMediaPlayer final : public QObject, public IMediaPlayer {
    Q_OBJECT
public:
    QtMediaPlayer();
    ~QtMediaPlayer() override;

    void Open(const std::string& path) override;
    void Close() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SetRate(double rate) override;
    void SetOutputDevice(const std::string& id) override;
    bool HasMedia() const override;
    double Duration() const override;
    double Position() const override;
    void SetPosition(double seconds) override;
    MediaStatus Status() const override;
    std::string ErrorText() const override;

    QMediaPlayer& player() { return *m_player; }

private:
    class WavTail;

    void OnStatusChanged();
    // Stops and lets go of what is loaded, then loads `url` (none if empty).
    void Let(const QUrl& url);
    // Plays the file from `seconds` on a fresh load, at once.
    void PlayFrom(double seconds);
    // Starts the sound of a fresh load at the rate asked for.
    void StartSound();
    // Whether a fresh load waiting for the rate has prerolled.
    bool Prerolled() const;
    void ApplyRateAndPlay();

    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QString m_path;
    // The file from a frame on, when a play started there; the seconds left
    // out before it (the player's own position and duration leave them out).
    std::unique_ptr<WavTail> m_tail;
    double m_skipped = 0.0;
    // A position chosen while stopped or paused: where the next Play starts
    // (negative: none).
    double m_startAt = -1.0;
    double m_rate = 1.0;
    // A fresh load waits paused until it has prerolled to take the rate,
    // then plays.
    bool m_rateToApply = false;
};

}  // namespace km7t
