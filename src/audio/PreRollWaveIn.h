#pragma once
// A capture device that keeps listening to the line between recordings, so
// that every recording can begin with the seconds before it started.
//
// Recording starts a little after the first word: the voice detector needs
// its hold time and the recorder waits a start delay before it asks for the
// capture. While listening, the last `seconds` of the line are kept in
// memory; Start() hands them to the caller's buffers first and the live
// stream follows without a byte lost or repeated, because both come from
// one stream that never stops between recordings. Recordings after the
// first take only what came after the previous one ended.
//
// Without Listen() (or after the device has failed) every call goes to the
// device as it is. Listening, Open() and Close() are the caller's view only:
// the device stays open and running, and Open() of another device id or
// format listens there instead.
//
// The IWaveIn semantics hold for the caller: buffers filled in order and
// handed back full, Stop() hands back the buffer being filled (with the
// device's partly filled piece flushed into it first), Reset() hands back the
// rest, Close() drops them.
//
// Threads: Listen/StopListening come from the thread that owns the capture
// (start-up and shutdown on the UI thread, with no capture thread running);
// the IWaveIn calls come from the capture thread. The device's callback runs
// on the sound system's thread. One mutex guards the line store and the
// caller's queue; it is recursive because the caller's done callback may
// queue a buffer again. Lock order: the device's own locks, then this one;
// the device is never called with it held, except AddBuffer, which only
// takes the device's queue lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/WaveIn.h"

namespace km7t {

class PreRollWaveIn final : public IWaveIn {
public:
    static constexpr int kMaxSeconds = 10;

    // `sharedLine`, when given, is tried first for listening (a line the
    // device library reads anyway, SharedLineWaveIn); where it cannot serve
    // the device and format, `device` listens. Recordings without listening
    // always go to `device`.
    explicit PreRollWaveIn(IWaveIn& device, IWaveIn* sharedLine = nullptr);
    ~PreRollWaveIn() override;
    PreRollWaveIn(const PreRollWaveIn&) = delete;
    PreRollWaveIn& operator=(const PreRollWaveIn&) = delete;

    // Opens `deviceId` and keeps the last `seconds` (at most kMaxSeconds) of
    // its stream. 0 seconds: nothing is kept and the device is not opened
    // until a recording opens it. Returns the device's result.
    int Listen(std::uint32_t deviceId, const WaveFormatRecord& format, int seconds);
    // Closes the device (after the recording, if one is open).
    void StopListening();
    bool listening() const;
    // Listening on the shared line rather than on a stream of its own.
    bool listeningOnSharedLine() const { return m_listening && m_line == m_sharedLine; }

    int Open(std::uint32_t deviceId, const WaveFormatRecord& format,
             DoneCallback onDone) override;
    int AddBuffer(WaveBuffer* buffer) override;
    int Start() override;
    int Stop() override;
    int Reset() override;
    int Close() override;
    bool IsOpen() const override;
    std::string error() const override;
    bool Failed() const override;
    std::size_t LeadBytes() const override;

    // Bytes of the stream that found no buffer of the caller while
    // capturing (the caller did not queue buffers again in time).
    std::uint64_t droppedBytes() const;

private:
    // The device's pieces: small, so that Stop has little to flush.
    static constexpr int kPieceCount = 8;
    static constexpr int kPieceMilliseconds = 100;
    // Room for the live stream while the lead is handed out.
    static constexpr int kBacklogSeconds = 3;

    void OnPiece(WaveBuffer* piece);  // the device's thread, or Stop's caller
    // With m_mutex held:
    void Store(const std::uint8_t* data, std::size_t bytes);
    void Drain();
    void HandBack(WaveBuffer* buffer);
    void ClearStore();
    int StopCapture(bool all);

    IWaveIn& m_device;
    IWaveIn* m_sharedLine;
    // The device listening: m_device or m_sharedLine (changed by
    // Listen/StopListening only).
    IWaveIn* m_line;
    mutable std::recursive_mutex m_mutex;

    // Listening (changed by Listen/StopListening only).
    bool m_listening = false;
    bool m_closing = false;  // guarded by m_mutex: pieces are not queued again
    std::uint32_t m_deviceId = 0;
    WaveFormatRecord m_format{};
    int m_seconds = 0;
    std::array<WaveBuffer, kPieceCount> m_pieces{};
    std::vector<std::uint8_t> m_pieceMemory;

    // The line store: a ring of bytes in stream order. While idle it keeps
    // the last m_keepBytes; while capturing it is the backlog not yet in a
    // buffer of the caller. Guarded by m_mutex.
    std::vector<std::uint8_t> m_store;
    std::size_t m_storeStart = 0;
    std::size_t m_storeBytes = 0;
    std::size_t m_keepBytes = 0;

    // The caller's view. Guarded by m_mutex.
    bool m_passThrough = false;  // the caller has the device itself
    bool m_open = false;
    bool m_capturing = false;
    DoneCallback m_onDone;
    std::deque<WaveBuffer*> m_queue;
    std::size_t m_leadBytes = 0;
    std::uint64_t m_dropped = 0;
};

}  // namespace km7t
