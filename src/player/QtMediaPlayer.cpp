#include "QtMediaPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QtEndian>
#include <algorithm>

namespace km7t {

// A WAV file from a frame on: the file's own header with the sizes made to
// fit, then its sound from that frame to its end, read from the file as the
// player asks for it.
class QtMediaPlayer::WavTail final : public QIODevice {
public:
    // False when `path` is no WAV file this can cut.
    bool Open(const QString& path, qint64 milliseconds) {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) return false;
        const QByteArray head = m_file.read(12);
        if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;
        quint32 byteRate = 0;
        quint16 blockAlign = 0;
        qint64 at = 12;
        for (;;) {
            if (!m_file.seek(at)) return false;
            const QByteArray chunk = m_file.read(8);
            if (chunk.size() < 8) return false;
            const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
            if (chunk.startsWith("fmt ")) {
                const QByteArray fmt = m_file.read(16);
                if (fmt.size() < 16) return false;
                byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
                blockAlign = qFromLittleEndian<quint16>(fmt.constData() + 12);
            } else if (chunk.startsWith("data")) {
                if (byteRate == 0 || blockAlign == 0) return false;
                const qint64 dataStart = at + 8;
                const qint64 dataSize = std::min<qint64>(size, m_file.size() - dataStart);
                qint64 skip = milliseconds * byteRate / 1000;
                // At least the last frame is left, so that a play from the
                // very end ends as a play does.
                const qint64 frames = dataSize / blockAlign;
                if (frames == 0) return false;
                skip = std::min(skip / blockAlign, frames - 1) * blockAlign;
                m_from = dataStart + skip;
                m_length = dataSize - skip;
                m_skipped = static_cast<double>(skip) / byteRate;
                if (!m_file.seek(0)) return false;
                m_header = m_file.read(dataStart);
                qToLittleEndian<quint32>(static_cast<quint32>(m_header.size() - 8 + m_length),
                                         m_header.data() + 4);
                qToLittleEndian<quint32>(static_cast<quint32>(m_length),
                                         m_header.data() + dataStart - 4);
                return QIODevice::open(QIODevice::ReadOnly);
            }
            at += 8 + size + (size & 1);
        }
    }
    // Seconds of sound left out before the tail.
    double Skipped() const { return m_skipped; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_header.size() + m_length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 done = 0;
        qint64 at = pos();
        if (at < m_header.size()) {
            done = std::min<qint64>(maxSize, m_header.size() - at);
            std::copy_n(m_header.constData() + at, done, data);
            at += done;
        }
        const qint64 left = std::min(maxSize - done, size() - at);
        if (left <= 0) return done;
        if (!m_file.seek(m_from + at - m_header.size())) return done > 0 ? done : -1;
        const qint64 got = m_file.read(data + done, left);
        if (got < 0) return done > 0 ? done : -1;
        return done + got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    QByteArray m_header;
    qint64 m_from = 0, m_length = 0;
    double m_skipped = 0.0;
};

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

void QtMediaPlayer::Let(const QUrl& url) {
    m_player->stop();
    m_player->setSource(QUrl());
    m_tail.reset();
    m_skipped = 0.0;
    m_startAt = -1.0;
    m_rateToApply = false;
    if (!url.isEmpty()) m_player->setSource(url);
}

void QtMediaPlayer::Open(const std::string& path) {
    m_path = QString::fromStdString(path);
    Let(QUrl::fromLocalFile(m_path));
}

void QtMediaPlayer::Close() {
    m_path.clear();
    Let(QUrl());
}

void QtMediaPlayer::PlayFrom(double seconds) {
    if (seconds <= 0.0) {
        Let(QUrl::fromLocalFile(m_path));
    } else {
        auto tail = std::make_unique<WavTail>();
        if (!tail->Open(m_path, static_cast<qint64>(seconds * 1000.0 + 0.5))) {
            // Not a file this can cut: Qt's own seek.
            m_player->setPosition(static_cast<qint64>(seconds * 1000.0));
            m_startAt = -1.0;
            StartSound();
            return;
        }
        Let(QUrl());
        m_skipped = tail->Skipped();
        m_tail = std::move(tail);
        m_player->setSourceDevice(m_tail.get(), QUrl::fromLocalFile(m_path));
    }
    StartSound();
}

void QtMediaPlayer::StartSound() {
    if (m_rate == 1.0 && m_player->playbackRate() == 1.0) {
        m_player->play();
        return;
    }
    // A rate takes a seek of the pipeline, which flushes the sink's stream:
    // given while the fresh load is paused, once it has prerolled and before
    // its stream has played anything; the play follows at once
    // (OnStatusChanged).
    m_rateToApply = true;
    m_player->pause();
    if (Prerolled()) ApplyRateAndPlay();
}

bool QtMediaPlayer::Prerolled() const {
    // Paused, a fresh load becomes LoadedMedia once the pipeline has
    // prerolled (BufferedMedia comes with the play).
    const auto status = m_player->mediaStatus();
    return m_player->playbackState() == QMediaPlayer::PausedState &&
           (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia);
}

void QtMediaPlayer::ApplyRateAndPlay() {
    m_rateToApply = false;
    // A rate Qt takes as unchanged would be nothing to do for it, though
    // the fresh pipeline plays at normal speed.
    if (m_player->playbackRate() == m_rate) m_player->setPlaybackRate(m_rate == 1.0 ? 2.0 : 1.0);
    m_player->setPlaybackRate(m_rate);
    m_player->play();
}

void QtMediaPlayer::Play() {
    // Every play that starts the sound (after Open, Stop, the end or Pause,
    // from the start or from a position chosen) plays a freshly loaded copy
    // of the media at once from its first frame: from a position, a WAV file
    // that begins there. The sink's stream on the sound server is thus
    // created as the sound starts and never corked, flushed or seeked
    // before (see the header).
    if (m_path.isEmpty() || !HasMedia()) {
        m_player->play();
        return;
    }
    if (m_rateToApply) return;  // plays once the fresh load has prerolled
    const auto state = m_player->playbackState();
    if (state == QMediaPlayer::PlayingState) {
        m_player->play();
        return;
    }
    double from = m_startAt;
    if (from < 0.0) from = state == QMediaPlayer::PausedState ? Position() : 0.0;
    PlayFrom(from);
}

void QtMediaPlayer::Pause() {
    if (m_rateToApply) {
        // Before the sound started: the next Play starts where this one
        // would have.
        m_rateToApply = false;
        m_startAt = Position();
    }
    m_player->pause();
}

void QtMediaPlayer::Stop() {
    m_startAt = -1.0;
    m_rateToApply = false;
    if (m_skipped > 0.0 || m_tail) {
        // Back to the start of the file itself.
        Let(QUrl::fromLocalFile(m_path));
        return;
    }
    m_player->stop();
}

void QtMediaPlayer::SetRate(double rate) {
    if (rate == m_rate) return;
    m_rate = rate;
    // While the sound plays: on from where it is, on a fresh load at the new
    // rate (a seek of the playing pipeline would flush its stream). Else the
    // next play takes it.
    if (m_player->playbackState() == QMediaPlayer::PlayingState && !m_path.isEmpty() &&
        HasMedia()) {
        m_startAt = -1.0;
        PlayFrom(Position());
    }
}

void QtMediaPlayer::OnStatusChanged() {
    if (m_rateToApply && Prerolled()) ApplyRateAndPlay();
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
    if (m_path.isEmpty() || m_player->error() != QMediaPlayer::NoError) return false;
    const auto status = m_player->mediaStatus();
    return status != QMediaPlayer::NoMedia && status != QMediaPlayer::InvalidMedia;
}

double QtMediaPlayer::Duration() const {
    const qint64 ms = m_player->duration();
    return ms > 0 ? m_skipped + static_cast<double>(ms) / 1000.0 : 0.0;
}

double QtMediaPlayer::Position() const {
    if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia) return 0.0;
    if (m_startAt >= 0.0) return m_startAt;
    if (m_player->playbackState() == QMediaPlayer::StoppedState) return 0.0;
    return m_skipped + static_cast<double>(m_player->position()) / 1000.0;
}

void QtMediaPlayer::SetPosition(double seconds) {
    seconds = std::max(seconds, 0.0);
    if (m_player->playbackState() == QMediaPlayer::PlayingState && !m_path.isEmpty() &&
        HasMedia()) {
        // A seek flushes a stream that has started: play on from a fresh load.
        m_startAt = -1.0;
        PlayFrom(seconds);
        return;
    }
    // Taken up by the next Play.
    m_startAt = seconds;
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
