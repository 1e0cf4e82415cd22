#include "SharedLineWaveIn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace km7t {

SharedLineWaveIn::SharedLineWaveIn(IDeviceLibrary& library) : m_library(library) {}

SharedLineWaveIn::~SharedLineWaveIn() {
    if (IsOpen()) Close();
}

std::string SharedLineWaveIn::error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

int SharedLineWaveIn::Fail(int result, std::string why) {
    std::lock_guard lock(m_errorMutex);
    m_error = std::move(why);
    return result;
}

int SharedLineWaveIn::Open(std::uint32_t deviceId, const WaveFormatRecord& format,
                           DoneCallback onDone) {
    if (IsOpen()) return Fail(kFailed, "the shared line is already open");
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        m_capturing = false;
    }
    m_onDone = std::move(onDone);
    m_ended = false;
    m_frameBytes = format.nBlockAlign;
    KM7T_LINE_INFO line{};
    const std::int32_t rc = m_library.SetLineTap(&SharedLineWaveIn::OnLine, this, &line);
    if (rc != 0) {
        m_onDone = nullptr;
        return Fail(kNoDevice, "the device library shares no line (" + std::to_string(rc) + ")");
    }
    const bool sameFormat = format.wFormatTag == 1 && format.wBitsPerSample == line.nBitsPerSample &&
                            format.nChannels == line.nChannels &&
                            format.nSamplesPerSec == line.nSamplesPerSec &&
                            format.nBlockAlign == line.nChannels * line.nBitsPerSample / 8;
    if (line.nSourceIndex != deviceId || !sameFormat) {
        m_library.SetLineTap(nullptr, nullptr, nullptr);
        m_onDone = nullptr;
        return Fail(line.nSourceIndex != deviceId ? kNoDevice : kBadFormat,
                    "the device library's line is another device or format");
    }
    m_open = true;
    return kOk;
}

int SharedLineWaveIn::Close() {
    if (!IsOpen()) return Fail(kNotOpen, "the shared line is not open");
    // No piece arrives after this returns.
    m_library.SetLineTap(nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        m_capturing = false;
    }
    m_onDone = nullptr;
    m_open = false;
    return kOk;
}

int SharedLineWaveIn::AddBuffer(WaveBuffer* buffer) {
    if (!IsOpen()) return Fail(kNotOpen, "the shared line is not open");
    if (!buffer || !buffer->data || buffer->length == 0)
        return Fail(kFailed, "a capture buffer needs memory and a length");
    std::lock_guard lock(m_queueMutex);
    buffer->bytesRecorded = 0;
    buffer->done = false;
    m_queue.push_back(buffer);
    return kOk;
}

int SharedLineWaveIn::Start() {
    if (!IsOpen()) return Fail(kNotOpen, "the shared line is not open");
    if (Failed()) return Fail(kFailed, "the device library's line has ended");
    std::lock_guard lock(m_queueMutex);
    m_capturing = true;
    return kOk;
}

int SharedLineWaveIn::Stop() { return EndCapture(false); }

int SharedLineWaveIn::Reset() { return EndCapture(true); }

int SharedLineWaveIn::EndCapture(bool all) {
    if (!IsOpen()) return Fail(kNotOpen, "the shared line is not open");
    bool capturing;
    {
        std::lock_guard lock(m_queueMutex);
        capturing = m_capturing;
    }
    // A Stop keeps the line up to its moment: the piece that holds it comes
    // in first, on the library's thread, while this thread waits.
    if (capturing && !all && !Failed()) m_library.ReadLineUpToNow(kReadUpToNowMs);
    std::vector<WaveBuffer*> handedBack;
    {
        std::lock_guard lock(m_queueMutex);
        m_capturing = false;
        if (all) {
            handedBack.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
        } else if (!m_queue.empty() && (capturing || m_queue.front()->bytesRecorded > 0)) {
            handedBack.push_back(m_queue.front());
            m_queue.pop_front();
        }
    }
    for (WaveBuffer* buffer : handedBack) HandBack(buffer);
    return kOk;
}

void SharedLineWaveIn::HandBack(WaveBuffer* buffer) {
    buffer->done = true;
    if (m_onDone) m_onDone(buffer);
}

void SharedLineWaveIn::OnLine(void* context, const std::int16_t* frames,
                              std::uint32_t frameCount) {
    auto* self = static_cast<SharedLineWaveIn*>(context);
    if (frames == nullptr) {
        self->m_ended = true;
        self->Fail(kFailed, "the device library's line has ended");
        return;
    }
    try {
        self->Deliver(reinterpret_cast<const std::uint8_t*>(frames),
                      std::size_t{frameCount} * self->m_frameBytes);
    } catch (...) {
        // Nothing may unwind into the library's C frames.
    }
}

void SharedLineWaveIn::Deliver(const std::uint8_t* data, std::size_t bytes) {
    while (bytes > 0) {
        WaveBuffer* full = nullptr;
        {
            std::lock_guard lock(m_queueMutex);
            if (!m_capturing || m_queue.empty()) return;
            full = FillQueueHead(m_queue, data, bytes);
        }
        if (full) HandBack(full);
    }
}

}  // namespace km7t
