#pragma once
// The wave-out layer: a playback device opened by id, blocks queued by the
// caller and handed back one at a time, once played, through a callback on
// the sound system's thread.
//
// Semantics the playback engine relies on:
//  - Blocks play in the order they were queued, each whole (`length` bytes
//    from `data`), one straight after the other. A block is handed back
//    (done = true) once its last byte has been played by the device, not
//    when it was handed to the sound system: handing back is what lets the
//    caller refill it.
//  - The done callback may queue blocks itself (Write from inside the
//    callback is allowed); that is how the caller keeps the device fed.
//  - Reset() stops playing at once and hands back every queued block (done,
//    played or not) before it returns.
//  - When the device fails while open (the adapter is removed, the sound
//    server goes away), the failed callback runs once; nothing plays after
//    that and no block is handed back by itself. Sound never moves to
//    another device.
//  - No callback runs after Reset/Close has returned, except those Reset
//    made itself before returning.
//  - Close() releases the device; queued blocks are dropped without a
//    callback.
// Open/Write/Reset/Close are called from one thread (the caller's play
// thread), and Write also from inside the done callback; the callbacks run
// on the sound system's thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/WaveFormat.h"
#include "platform/WaveIn.h"  // WaveBuffer

namespace km7t {

class IWaveOut {
public:
    // The block handed back; `bytesRecorded` is unused.
    using DoneCallback = std::function<void(WaveBuffer*)>;
    using FailedCallback = std::function<void()>;
    enum Result : int {
        kOk = 0,
        kNoDevice = -1,   // no playback device with that id
        kBadFormat = -2,  // the device cannot play the format
        kFailed = -3,     // the sound system refused
        kNotOpen = -4,
    };

    virtual ~IWaveOut() = default;
    // Opens playback device `deviceId` (its sound-server index) for
    // `format` (PCM).
    virtual int Open(std::uint32_t deviceId, const WaveFormatRecord& format, DoneCallback onDone,
                     FailedCallback onFailed) = 0;
    // Queues `block` (its `length` bytes from `data`); done is set false.
    virtual int Write(WaveBuffer* block) = 0;
    virtual int Reset() = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    // Why the last call failed (for the status text and the log).
    virtual std::string error() const = 0;
    // True once the device has failed while open.
    virtual bool Failed() const = 0;
};

}  // namespace km7t
