#include "PreRollWaveIn.h"

#include <algorithm>
#include <cstring>

namespace km7t {

namespace {

bool SameFormat(const WaveFormatRecord& a, const WaveFormatRecord& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// Whole sample frames only, so the lead never starts inside a frame.
std::size_t Frames(std::size_t bytes, const WaveFormatRecord& format) {
    const std::size_t align = std::max<std::size_t>(1, format.nBlockAlign);
    return bytes / align * align;
}

}  // namespace

PreRollWaveIn::PreRollWaveIn(IWaveIn& device, IWaveIn* sharedLine)
    : m_device(device), m_sharedLine(sharedLine), m_line(&device) {}

PreRollWaveIn::~PreRollWaveIn() { StopListening(); }

int PreRollWaveIn::Listen(std::uint32_t deviceId, const WaveFormatRecord& format, int seconds) {
    StopListening();
    seconds = std::clamp(seconds, 0, kMaxSeconds);
    m_seconds = seconds;
    if (seconds == 0) return kOk;
    const std::size_t perSecond = format.nAvgBytesPerSec;
    {
        std::lock_guard lock(m_mutex);
        m_keepBytes = Frames(perSecond * static_cast<std::size_t>(seconds), format);
        m_store.assign(m_keepBytes + perSecond * kBacklogSeconds, 0);
        ClearStore();
        m_closing = false;
    }
    const auto onPiece = [this](WaveBuffer* piece) { OnPiece(piece); };
    m_line = &m_device;
    if (m_sharedLine != nullptr && m_sharedLine->Open(deviceId, format, onPiece) == kOk)
        m_line = m_sharedLine;
    const int rc = m_line == &m_device ? m_device.Open(deviceId, format, onPiece) : kOk;
    if (rc != kOk) return rc;
    const std::size_t pieceBytes =
        std::max<std::size_t>(format.nBlockAlign, Frames(perSecond * kPieceMilliseconds / 1000, format));
    m_pieceMemory.assign(pieceBytes * kPieceCount, 0);
    for (int i = 0; i < kPieceCount; ++i) {
        m_pieces[static_cast<std::size_t>(i)] =
            WaveBuffer{m_pieceMemory.data() + pieceBytes * static_cast<std::size_t>(i), pieceBytes,
                       0, static_cast<std::uintptr_t>(i), false};
        m_line->AddBuffer(&m_pieces[static_cast<std::size_t>(i)]);
    }
    const int started = m_line->Start();
    if (started != kOk) {
        m_line->Close();
        return started;
    }
    m_deviceId = deviceId;
    m_format = format;
    m_listening = true;
    return kOk;
}

void PreRollWaveIn::StopListening() {
    if (!m_listening) return;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    // Pieces handed back now are not queued again.
    m_line->Stop();
    m_line->Reset();
    m_line->Close();
    std::lock_guard lock(m_mutex);
    m_listening = false;
    ClearStore();
}

bool PreRollWaveIn::listening() const { return m_listening; }

int PreRollWaveIn::Open(std::uint32_t deviceId, const WaveFormatRecord& format,
                        DoneCallback onDone) {
    // A device that went away, or another device or format: listen there.
    if (m_listening && (m_line->Failed() || deviceId != m_deviceId ||
                        !SameFormat(format, m_format))) {
        const int seconds = m_seconds;
        StopListening();
        Listen(deviceId, format, seconds);
    }
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_leadBytes = 0;
    m_capturing = false;
    if (!m_listening) {
        m_passThrough = true;
        return m_device.Open(deviceId, format, std::move(onDone));
    }
    m_passThrough = false;
    m_onDone = std::move(onDone);
    m_open = true;
    return kOk;
}

int PreRollWaveIn::AddBuffer(WaveBuffer* buffer) {
    std::lock_guard lock(m_mutex);
    if (m_passThrough) return m_device.AddBuffer(buffer);
    if (!m_open) return kNotOpen;
    buffer->bytesRecorded = 0;
    buffer->done = false;
    m_queue.push_back(buffer);
    if (m_capturing) Drain();
    return kOk;
}

int PreRollWaveIn::Start() {
    std::lock_guard lock(m_mutex);
    if (m_passThrough) return m_device.Start();
    if (!m_open) return kNotOpen;
    if (m_line->Failed()) return kFailed;
    m_leadBytes = m_storeBytes;
    m_capturing = true;
    Drain();
    return kOk;
}

int PreRollWaveIn::Stop() { return StopCapture(false); }

int PreRollWaveIn::Reset() { return StopCapture(true); }

int PreRollWaveIn::StopCapture(bool all) {
    bool capturing;
    {
        std::lock_guard lock(m_mutex);
        if (m_passThrough) return all ? m_device.Reset() : m_device.Stop();
        if (!m_open) return kNotOpen;
        capturing = m_capturing;
    }
    if (capturing) {
        // Stopping the device hands back its partly filled piece, so the
        // recording gets the line up to this moment; then it listens on.
        m_line->Stop();
        m_line->Start();
    }
    std::lock_guard lock(m_mutex);
    if (capturing) {
        Drain();
        m_capturing = false;
        // The rest belongs to this recording or to nobody; the next
        // recording takes only what comes after this one.
        ClearStore();
        if (!m_queue.empty()) HandBack(m_queue.front());
    }
    if (all) {
        // Taken out first: a done callback that queues its buffer again must
        // not keep this loop going.
        std::deque<WaveBuffer*> rest;
        rest.swap(m_queue);
        for (WaveBuffer* b : rest) {
            b->done = true;
            if (m_onDone) m_onDone(b);
        }
    }
    return kOk;
}

int PreRollWaveIn::Close() {
    std::lock_guard lock(m_mutex);
    if (m_passThrough) {
        m_passThrough = false;
        return m_device.Close();
    }
    if (!m_open) return kOk;
    m_open = false;
    m_capturing = false;
    m_queue.clear();
    m_onDone = nullptr;
    return kOk;
}

bool PreRollWaveIn::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_passThrough ? m_device.IsOpen() : m_open;
}

std::string PreRollWaveIn::error() const {
    return m_listening && !m_passThrough ? m_line->error() : m_device.error();
}

bool PreRollWaveIn::Failed() const {
    return m_listening && !m_passThrough ? m_line->Failed() : m_device.Failed();
}

std::size_t PreRollWaveIn::LeadBytes() const {
    std::lock_guard lock(m_mutex);
    return m_leadBytes;
}

std::uint64_t PreRollWaveIn::droppedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void PreRollWaveIn::OnPiece(WaveBuffer* piece) {
    std::lock_guard lock(m_mutex);
    if (m_passThrough) return;  // cannot happen: the device is the caller's then
    Store(piece->data, piece->bytesRecorded);
    if (m_capturing) Drain();
    if (!m_closing) {
        piece->bytesRecorded = 0;
        piece->done = false;
        m_line->AddBuffer(piece);
    }
}

void PreRollWaveIn::Store(const std::uint8_t* data, std::size_t bytes) {
    const std::size_t capacity = m_store.size();
    if (capacity == 0 || bytes == 0) return;
    // While idle only the last m_keepBytes count; while capturing the whole
    // store is backlog room, and what does not fit is lost.
    const std::size_t limit = m_capturing ? capacity : m_keepBytes;
    if (m_capturing && m_storeBytes + bytes > limit) {
        const std::size_t lost = m_storeBytes + bytes - limit;
        m_dropped += lost;
        bytes -= std::min(bytes, lost);
    }
    if (bytes >= limit) {
        data += bytes - limit;
        bytes = limit;
        m_storeStart = 0;
        m_storeBytes = 0;
    }
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t end = (m_storeStart + m_storeBytes) % capacity;
        const std::size_t n = std::min(bytes - done, capacity - end);
        std::memcpy(m_store.data() + end, data + done, n);
        done += n;
        m_storeBytes += n;
        if (m_storeBytes > limit) {
            const std::size_t over = m_storeBytes - limit;
            m_storeStart = (m_storeStart + over) % capacity;
            m_storeBytes = limit;
        }
    }
}

void PreRollWaveIn::Drain() {
    const std::size_t capacity = m_store.size();
    while (m_storeBytes > 0 && !m_queue.empty()) {
        WaveBuffer* b = m_queue.front();
        const std::size_t n = std::min({m_storeBytes, b->length - b->bytesRecorded,
                                        capacity - m_storeStart});
        std::memcpy(b->data + b->bytesRecorded, m_store.data() + m_storeStart, n);
        b->bytesRecorded += n;
        m_storeStart = (m_storeStart + n) % capacity;
        m_storeBytes -= n;
        if (b->bytesRecorded == b->length) HandBack(b);
    }
}

void PreRollWaveIn::HandBack(WaveBuffer* buffer) {
    m_queue.pop_front();
    buffer->done = true;
    if (m_onDone) m_onDone(buffer);
}

void PreRollWaveIn::ClearStore() {
    m_storeStart = 0;
    m_storeBytes = 0;
}

}  // namespace km7t
