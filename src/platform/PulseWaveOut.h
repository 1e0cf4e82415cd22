#pragma once
// The wave-out layer on libpulse: a playback stream on one sink of the sound
// server, playing the caller's queued blocks back to back and handing each
// back once the sink has played its last byte.
//
// How it runs:
//  - Open takes the program's connection to the server
//    (PulseConnection::Acquire; a fresh one when the last has failed) and
//    holds it until Close. It finds the sink by its server index (the id of
//    the playback device table) and connects a playback stream for exactly
//    the requested PCM format.
//  - PA_STREAM_DONT_MOVE: when the sink goes away (the adapter is unplugged)
//    the stream fails ("Entity killed") instead of being moved to the desk's
//    loudspeakers. A broken connection (the server ended) fails it too.
//  - Write hands the block's bytes to the server at once (copied; at most
//    the stream's maxlength ahead of the server's read index, the rest
//    follows as the server plays), so queued blocks play back to back
//    without gaps, and a short last block plays too: the stream starts as
//    soon as it has one frame (prebuf of one frame) and simply waits, without
//    losing anything, when the caller writes late.
//  - Played: each block's end is known in the stream's write index. While
//    blocks are queued, a timer on the connection's main loop asks the
//    server for the stream's timing (read index, sink latency) right after
//    the head block's expected end, and at least every 250 ms. A block whose
//    end the read index has passed has been played once the sink latency of
//    that moment has also gone by (less the bytes read after its end); only
//    then is it handed back. This needs no further writes: the last block
//    comes back after it has played, and so does one before an underrun.
//  - Reset flushes the stream (the server drops what it holds; what the sink
//    has taken already, some tens of milliseconds, still sounds) and hands
//    back every queued block; later writes start again where the flush left
//    the stream.
//
// Threads and locks:
//  - Open/Write/Reset/Close come from one thread (the caller's play thread);
//    Write also from inside the done callback.
//  - The done callback runs on libpulse's thread with the main loop's lock
//    held (the lock of the shared connection, so while it runs every other
//    stream and the device lists wait): it must be short and must never wait
//    for the play thread. It may call Write (which then takes no lock), but
//    not Reset or Close (they fail there with kFailed: libpulse forbids the
//    lock on its own thread).
//  - The failed callback runs on libpulse's thread with that lock held, once,
//    when the stream fails while open: not after Close, and not between a
//    Reset and the next Write (the caller has stopped playing; Failed() still
//    says so and Write then fails). The same rules hold for it: short, no
//    waiting for the play thread, no Reset or Close.
//  - Blocks that Reset hands back are handed back on the calling thread,
//    without any lock held, after every callback of the stream has ended and
//    before Reset returns; the callback may queue them again.
//  - Every wait for the server (Open, Reset) ends at the time-out given to
//    the constructor.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/PulseContext.h"
#include "platform/WaveOut.h"

struct pa_stream;
struct pa_timing_info;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace km7t {

class PulseWaveOut final : public IWaveOut {
public:
    // `timeout` bounds every wait for the sound server (connecting included).
    explicit PulseWaveOut(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseWaveOut() override;
    PulseWaveOut(const PulseWaveOut&) = delete;
    PulseWaveOut& operator=(const PulseWaveOut&) = delete;

    // PCM only: 16-bit signed little-endian or 8-bit unsigned samples, any
    // rate and channel count the server takes; block align and average bytes
    // per second must agree with them (kBadFormat otherwise).
    int Open(std::uint32_t deviceId, const WaveFormatRecord& format, DoneCallback onDone,
             FailedCallback onFailed) override;
    // Queues `block` behind the others: `length` bytes from `data`, a whole
    // number of frames (kFailed otherwise, as for a block queued already).
    // The caller leaves the block alone until it comes back.
    int Write(WaveBuffer* block) override;
    int Reset() override;
    int Close() override;
    bool IsOpen() const override;
    std::string error() const override;
    bool Failed() const override { return m_failed.load(); }

private:
    struct Queued {
        WaveBuffer* block;
        std::int64_t end;  // write index just past the block's last byte
        std::size_t sent;  // bytes handed to the server so far
    };
    // What the server said of the stream's playback, and when.
    struct Timing {
        bool valid = false;
        std::int64_t readIndex = 0;
        std::uint64_t sinkUsec = 0;  // latency of the sink (and its render queue)
        std::uint64_t atUsec = 0;    // pa_rtclock_now() when the answer arrived
    };

    static void OnStreamState(pa_stream* stream, void* userdata);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                        void* userdata);
    static void OnTimingInfo(pa_stream* stream, int success, void* userdata);

    // Open's second half: finds the sink, connects the stream and learns its
    // write index.
    int OpenStream(std::uint32_t deviceId, const WaveFormatRecord& format);
    // The rest with the main loop's lock held.
    // Hands the server the queued bytes it has room for; false when it
    // refused them.
    bool Send();
    // libpulse's thread: hands back every block played by `nowUsec`.
    void HandBackPlayed(std::uint64_t nowUsec);
    // Sets the timer for the next look at the head block (off when none).
    void Schedule(std::uint64_t nowUsec);
    // Asks the server to drain the stream once every queued byte is sent.
    void DrainAhead();
    // libpulse's thread: drains a stream whose last bytes the server left
    // unread (PipeWire).
    void PlayOutStrandedTail(const pa_timing_info& timing);
    void RequestTiming();
    void CancelTiming();
    // Asks the server for the stream's timing and waits for it; false when
    // it did not answer or the write index is unknown.
    bool LearnPosition();
    // The head block's end has passed the read index and its bytes are all
    // with the server.
    bool ReadPast(const Queued& queued) const;
    // When a block ending at `end`, at or below the read index, has been
    // played (pa_rtclock_now() time).
    std::uint64_t PlayedAt(std::int64_t end) const;
    std::uint64_t UsecOf(std::int64_t bytes) const;
    bool StreamReady() const;
    void HandBack(WaveBuffer* block);
    // Frees the stream and the timer, lets go of the connection; drops the queue.
    void Teardown();
    int Fail(int result, std::string why);
    void NoteError(std::string why);

    std::chrono::milliseconds m_timeout;
    std::shared_ptr<PulseContext> m_pulse;  // play thread; set while open
    DoneCallback m_onDone;                  // set by Open before the stream exists
    FailedCallback m_onFailed;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_failed{false};

    // Guarded by the main loop's lock.
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;
    pa_operation* m_timingOp = nullptr;  // the timing request in flight
    std::size_t m_frameBytes = 0;        // set by Open, then constant
    std::uint32_t m_rate = 0;            // frames per second; set by Open
    std::int64_t m_maxLength = 0;        // the server's limit of the stream's queue
    std::deque<Queued> m_queue;
    std::int64_t m_writeIndex = 0;  // where the next queued byte goes
    std::int64_t m_sentIndex = 0;   // where the next byte sent to the server goes
    Timing m_timing;
    bool m_failArmed = false;     // the failed callback may run
    bool m_drainAsked = false;    // a drain was asked since the last Write or Reset
    bool m_positionLost = false;  // a Reset could not learn the write index

    mutable std::mutex m_errorMutex;
    std::string m_error;  // guarded by m_errorMutex
};

}  // namespace km7t
