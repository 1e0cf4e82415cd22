#pragma once
// The wave-in layer on libpulse: a record stream on one capture source of the
// sound server, filling the caller's queued buffers in order.
//
// How it runs:
//  - Open takes the program's connection to the server
//    (PulseConnection::Acquire; a fresh one when the last has failed) and
//    holds it until Close. It finds the source by its server index (a
//    monitor of a sink is no capture device), and connects a record stream
//    for exactly the requested PCM format. The stream is connected corked
//    (PA_STREAM_START_CORKED): the source is checked and the stream set up
//    at Open, so Start only has to uncork, and the server sends nothing
//    before Start.
//  - Fragments of 20 ms (PA_STREAM_ADJUST_LATENCY) keep the data flowing in
//    small, steady pieces rather than in bursts of the server's default
//    two-second buffer.
//  - PA_STREAM_DONT_MOVE: when the source goes away the stream fails
//    ("Entity killed") instead of being moved silently to another
//    microphone. A failed stream delivers nothing more; Stop, Reset and
//    Close still work and return at once, Start then fails.
//  - Stop and Reset cork the stream. What arrives after they took the lock
//    (in flight before the cork took effect) is discarded: capturing ends at
//    the call, not at the server's answer.
//
// Threads and locks:
//  - Open/AddBuffer/Start/Stop/Reset/Close come from one thread (the capture
//    thread). The read and state callbacks run on libpulse's thread with the
//    main loop's lock held; that thread and lock are the shared connection's,
//    so while they run the device lists and every other stream wait too.
//  - The buffer queue has a mutex of its own (m_queueMutex), held only while
//    bytes are copied into the head buffer or the queue is changed; lock
//    order is main loop lock, then queue mutex. The done callback is never
//    called with the queue mutex held, so it may call AddBuffer.
//  - Buffers filled by the stream are handed back on libpulse's thread with
//    the main loop's lock held (libpulse holds it around every callback).
//    Stop/Reset/Close take that lock, so the done callback must be short
//    (post a message) and must never wait for the capture thread. It must
//    not call Start/Stop/Reset/Close (they take the main loop's lock, which
//    libpulse forbids on its own thread).
//  - Buffers that Stop and Reset hand back are handed back on the calling
//    thread, after every callback of the stream has ended and before the
//    call returns; no callback follows.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/SoundDevices.h"
#include "platform/WaveIn.h"

struct pa_stream;

namespace km7t {

class PulseWaveIn final : public IWaveIn {
public:
    // The server's pieces by default: small, so a buffer is handed back
    // within 20 ms of its last byte.
    static constexpr std::chrono::milliseconds kShortFragment{20};
    // For a stream that listens all day (the pre-roll): each piece wakes the
    // sound thread once, and the source runs at the shortest fragment any of
    // its streams asks for, so this matches the device library's voice watch.
    // A Stop reads on until the piece that holds its moment has come in
    // (at most this long).
    static constexpr std::chrono::milliseconds kListeningFragment{100};

    // `timeout` bounds every wait for the sound server (connecting included);
    // `fragment` is the length of the pieces the server sends.
    explicit PulseWaveIn(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                         std::chrono::milliseconds fragment = kShortFragment);
    ~PulseWaveIn() override;
    PulseWaveIn(const PulseWaveIn&) = delete;
    PulseWaveIn& operator=(const PulseWaveIn&) = delete;

    // PCM only: 16-bit signed little-endian or 8-bit unsigned samples, any
    // rate and channel count the server takes; block align and average bytes
    // per second must agree with them (kBadFormat otherwise).
    int Open(std::uint32_t deviceId, const WaveFormatRecord& format,
             DoneCallback onDone) override;
    // Queues `buffer` (data and length set) behind the others; its
    // bytesRecorded starts again at 0. Also callable from the done callback.
    int AddBuffer(WaveBuffer* buffer) override;
    int Start() override;
    // Hands back the buffer being filled when capturing was running (even
    // with 0 bytes) or when it holds bytes; the others stay queued. Every
    // sample the source took before the call is in the buffers: the stream
    // is read on until they have come in (a fragment, at most two more and
    // 100 ms when the source stalls).
    int Stop() override;
    int Reset() override;
    int Close() override;
    bool IsOpen() const override;
    std::string error() const override;
    bool Failed() const override { return m_streamFailed.load(); }

    // Diagnostics, readable from any thread; counted since Open.
    // Bytes the stream delivered while capturing.
    std::uint64_t receivedBytes() const { return m_receivedBytes.load(); }
    // Of those, bytes that found no queued buffer and were lost.
    std::uint64_t droppedBytes() const { return m_droppedBytes.load(); }
    // Bytes the server reported as lost (holes in the stream); skipped.
    std::uint64_t holeBytes() const { return m_holeBytes.load(); }
    // The stream failed (its source went away, or the connection broke).
    bool streamFailed() const { return m_streamFailed.load(); }

private:
    static void OnStreamState(pa_stream* stream, void* userdata);
    static void OnStreamRead(pa_stream* stream, std::size_t length, void* userdata);

    // Open's second half: finds the source and connects the stream, corked.
    int OpenStream(std::uint32_t deviceId, const WaveFormatRecord& format);
    // libpulse's thread: copies `bytes` into the queued buffers, handing back
    // each that becomes full.
    void Deliver(const std::uint8_t* data, std::size_t bytes);
    // Stop (all = false) and Reset (all = true).
    int EndCapture(bool all);
    // With the main loop's lock held, while capturing: waits (bounded) until
    // the stream has delivered what the source took up to now.
    void ReadUpToNow();
    // With the main loop's lock held: corks or uncorks and waits for the
    // server's answer.
    bool Cork(bool cork);
    void HandBack(WaveBuffer* buffer);
    // Frees the stream, lets go of the connection; drops the queue.
    void Teardown();
    int Fail(int result, std::string why);
    void NoteError(std::string why);

    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_fragment;
    std::shared_ptr<PulseContext> m_pulse;  // capture thread; set while open
    pa_stream* m_stream = nullptr;          // changed by the capture thread under the main loop's lock
    DoneCallback m_onDone;                  // set by Open before the stream exists
    std::atomic<bool> m_open{false};
    bool m_capturing = false;  // guarded by the main loop's lock
    // Bytes taken from the stream since Open, capturing or not, holes
    // included: its read position. Guarded by the main loop's lock.
    std::uint64_t m_streamBytes = 0;
    // While a Stop waits: the read position it waits for; else 0. Guarded by
    // the main loop's lock.
    std::uint64_t m_readUntil = 0;
    // When the stream last delivered (or capture started). Guarded by the
    // main loop's lock.
    std::chrono::steady_clock::time_point m_lastPieceAt;

    std::mutex m_queueMutex;
    std::deque<WaveBuffer*> m_queue;  // guarded by m_queueMutex

    std::atomic<std::uint64_t> m_receivedBytes{0};
    std::atomic<std::uint64_t> m_droppedBytes{0};
    std::atomic<std::uint64_t> m_holeBytes{0};
    std::atomic<bool> m_streamFailed{false};

    mutable std::mutex m_errorMutex;
    std::string m_error;  // guarded by m_errorMutex
};

}  // namespace km7t
