#pragma once
// The playback window's media player on Qt Multimedia: a QMediaPlayer with
// its QAudioOutput on the sound server's output the window chose.
//
// Qt 6.4 (GStreamer) takes a rate given before the media is buffered as
// said but plays at normal speed; the rate is given again each time the
// media becomes BufferedMedia. At the end of the file the position reads 0,
// which is how the window notices the end.
#include <QObject>
#include <memory>

#include "player/IMediaPlayer.h"

class QAudioOutput;
class QMediaPlayer;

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
    void OnStatusChanged();

    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    double m_rate = 1.0;
};

}  // namespace km7t
