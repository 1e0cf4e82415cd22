#pragma once
// The wave-in layer: a capture device opened by id, buffers queued by the
// caller and handed back full, one at a time, through a callback on the
// sound system's thread.
//
// Semantics the capture engine relies on:
//  - Buffers are filled in the order they were queued; a buffer is handed
//    back (done = true, bytesRecorded = its length) as soon as it is full,
//    and the next queued buffer is filled from the following byte: no byte
//    of the device's stream is lost or repeated between buffers.
//  - Stop() ends capturing; the buffer being filled is handed back with the
//    bytes it holds (possibly 0); empty queued buffers stay queued.
//  - Reset() ends capturing and hands back every queued buffer (done, with
//    whatever bytes it holds).
//  - No callback runs after Stop/Reset/Close has returned, except those
//    Stop/Reset made themselves before returning.
//  - Close() releases the device; queued buffers are dropped without a
//    callback.
// Open/AddBuffer/Start/Stop/Reset/Close are called from one thread (the
// capture thread); the callback runs on the sound system's thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "platform/WaveFormat.h"

namespace km7t {

struct WaveBuffer {
    std::uint8_t* data = nullptr;
    std::size_t length = 0;         // capacity in bytes
    std::size_t bytesRecorded = 0;  // filled so far
    std::uintptr_t user = 0;        // the caller's value (the buffer's index)
    bool done = false;              // handed back, not queued
};

// Copies the start of `data` into the first queued buffer and moves `data`
// and `bytes` past what it took. A buffer that is full leaves the queue and
// is returned, to be handed back once the queue's lock is released; the
// caller goes on with the rest into the next one.
inline WaveBuffer* FillQueueHead(std::deque<WaveBuffer*>& queue, const std::uint8_t*& data,
                                 std::size_t& bytes) {
    WaveBuffer* head = queue.front();
    const std::size_t n = std::min(bytes, head->length - head->bytesRecorded);
    std::memcpy(head->data + head->bytesRecorded, data, n);
    head->bytesRecorded += n;
    data += n;
    bytes -= n;
    if (head->bytesRecorded < head->length) return nullptr;
    queue.pop_front();
    return head;
}

class IWaveIn {
public:
    using DoneCallback = std::function<void(WaveBuffer*)>;
    enum Result : int {
        kOk = 0,
        kNoDevice = -1,      // no capture device with that id
        kBadFormat = -2,     // the device cannot deliver the format
        kFailed = -3,        // the sound system refused
        kNotOpen = -4,
    };

    virtual ~IWaveIn() = default;
    // Opens capture device `deviceId` (its sound-server index) delivering
    // `format` (PCM). `onDone` receives every buffer handed back.
    virtual int Open(std::uint32_t deviceId, const WaveFormatRecord& format,
                     DoneCallback onDone) = 0;
    virtual int AddBuffer(WaveBuffer* buffer) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Reset() = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    // Why the last call failed (for the log).
    virtual std::string error() const = 0;
    // True once the device has gone (removed, or its connection broke): it
    // delivers nothing more until it is opened again.
    virtual bool Failed() const { return false; }
    // Bytes of sound from before Start() that the capture began with (a
    // device that keeps listening between recordings); 0 for a plain device.
    virtual std::size_t LeadBytes() const { return 0; }
};

}  // namespace km7t
