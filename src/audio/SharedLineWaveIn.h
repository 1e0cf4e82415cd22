#pragma once
// A capture device on the device library's own line: the voice watch's
// record stream, shared through KM7T_SetLineTap, so that listening to the
// line for the pre-roll costs no second stream on the sound server (the
// server paces every stream of a source at the shortest piece any of them
// asks for, and each stream wakes its reader once a piece).
//
// Open succeeds only where the library shares its line and the line is the
// device and format asked for (the adapter's source, 16-bit PCM at the
// line's rate and channels); otherwise it fails (kNoDevice, kBadFormat) and
// the caller takes a stream of its own. The IWaveIn semantics hold:
// buffers filled in order while capturing; Stop reads up to its moment
// (the library waits for the piece that holds it) and hands back the buffer
// being filled; Reset hands back all; Close removes the tap, after which no
// callback runs.
//
// Threads: the IWaveIn calls come from one thread (the capture thread, or
// the UI thread while no capture runs); the pieces arrive on the library's
// thread with its lock held, so the done callback must be short and must not
// call the library. The queue has a mutex of its own, never held while the
// library is called or a buffer handed back.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "audio/IDeviceLibrary.h"
#include "platform/WaveIn.h"

namespace km7t {

class SharedLineWaveIn final : public IWaveIn {
public:
    // The longest a Stop waits for the library to read up to its moment.
    static constexpr std::int32_t kReadUpToNowMs = 500;

    explicit SharedLineWaveIn(IDeviceLibrary& library);
    ~SharedLineWaveIn() override;
    SharedLineWaveIn(const SharedLineWaveIn&) = delete;
    SharedLineWaveIn& operator=(const SharedLineWaveIn&) = delete;

    int Open(std::uint32_t deviceId, const WaveFormatRecord& format,
             DoneCallback onDone) override;
    int AddBuffer(WaveBuffer* buffer) override;
    int Start() override;
    int Stop() override;
    int Reset() override;
    int Close() override;
    bool IsOpen() const override { return m_open.load(); }
    std::string error() const override;
    // The line has ended (the adapter removed, the library closed).
    bool Failed() const override { return m_ended.load(); }

private:
    static void OnLine(void* context, const std::int16_t* frames, std::uint32_t frameCount);
    void Deliver(const std::uint8_t* data, std::size_t bytes);  // the library's thread
    int EndCapture(bool all);
    void HandBack(WaveBuffer* buffer);
    int Fail(int result, std::string why);

    IDeviceLibrary& m_library;
    DoneCallback m_onDone;
    std::size_t m_frameBytes = 0;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_ended{false};

    std::mutex m_queueMutex;
    bool m_capturing = false;         // guarded by m_queueMutex
    std::deque<WaveBuffer*> m_queue;  // guarded by m_queueMutex

    mutable std::mutex m_errorMutex;
    std::string m_error;  // guarded by m_errorMutex
};

}  // namespace km7t
