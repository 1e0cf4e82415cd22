#include "QtMediaPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace km7t {

QtMediaPlayer::QtMediaPlayer()
    : m_output(std::make_unique<QAudioOutput>()), m_player(std::make_unique<QMediaPlayer>()) {
    m_player->setAudioOutput(m_output.get());
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this,
            &QtMediaPlayer::OnStatusChanged);
}

QtMediaPlayer::~QtMediaPlayer() {
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtMediaPlayer::Open(const std::string& path) {
    m_player->stop();
    m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtMediaPlayer::Close() {
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtMediaPlayer::Play() {
    // A start from the beginning (the first play after Open, a play after
    // Stop or after the end) plays a freshly loaded copy of the media at
    // once, so that the sink's stream on the sound server is created as
    // the sound starts instead of having waited, corked, since the load
    // (see the header).
    const bool fromTheStart =
        m_player->playbackState() == QMediaPlayer::StoppedState &&
        (m_player->position() == 0 || m_player->mediaStatus() == QMediaPlayer::EndOfMedia);
    if (fromTheStart && !m_player->source().isEmpty() && HasMedia()) {
        const QUrl source = m_player->source();
        m_player->setSource(QUrl());
        m_player->setSource(source);
    }
    m_player->play();
}
void QtMediaPlayer::Pause() { m_player->pause(); }
void QtMediaPlayer::Stop() { m_player->stop(); }

void QtMediaPlayer::SetRate(double rate) {
    m_rate = rate;
    m_player->setPlaybackRate(rate);
}

void QtMediaPlayer::OnStatusChanged() {
    if (m_player->mediaStatus() != QMediaPlayer::BufferedMedia || m_rate == 1.0) return;
    // The rate given before the media was buffered is not in force yet; an
    // unchanged value would be taken as nothing to do.
    m_player->setPlaybackRate(1.0);
    m_player->setPlaybackRate(m_rate);
}

void QtMediaPlayer::SetOutputDevice(const std::string& id) {
    const QByteArray wanted = QByteArray::fromStdString(id);
    for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
        if (device.id() == wanted) {
            m_output->setDevice(device);
            return;
        }
    }
}

bool QtMediaPlayer::HasMedia() const {
    if (m_player->source().isEmpty() || m_player->error() != QMediaPlayer::NoError) return false;
    const auto status = m_player->mediaStatus();
    return status != QMediaPlayer::NoMedia && status != QMediaPlayer::InvalidMedia;
}

double QtMediaPlayer::Duration() const { return static_cast<double>(m_player->duration()) / 1000.0; }

double QtMediaPlayer::Position() const {
    if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia) return 0.0;
    return static_cast<double>(m_player->position()) / 1000.0;
}

void QtMediaPlayer::SetPosition(double seconds) {
    m_player->setPosition(static_cast<qint64>(seconds * 1000.0));
}

MediaStatus QtMediaPlayer::Status() const {
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::NoMedia:
        return MediaStatus::NoMedia;
    case QMediaPlayer::LoadingMedia:
        return MediaStatus::Loading;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::StalledMedia:
        return MediaStatus::Loaded;
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        return MediaStatus::Buffered;
    case QMediaPlayer::EndOfMedia:
        return MediaStatus::EndOfMedia;
    case QMediaPlayer::InvalidMedia:
        return MediaStatus::Invalid;
    }
    return MediaStatus::Invalid;
}

std::string QtMediaPlayer::ErrorText() const { return m_player->errorString().toStdString(); }

}  // namespace km7t
