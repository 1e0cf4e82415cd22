#pragma once
// The playback half of the control object: plays one PCM WAV file through
// the adapter's first output device, so that the handset hears it once the
// receive line is switched to the playback side (SwitchRecvLine).
//
// The file is mapped read-only (WavReader); three blocks of one second each
// circulate through the output device and are refilled straight from the
// mapping as each one comes back. Every block plays whole: the final one is
// padded with silence. A playback run (PlaybackRun) drives the engine from
// its play thread: PlayingStart, then a wait for the end of play, then
// TearDown.
//
// Progress goes into the shared block's engine status text; notices
// (WM_KM7T_PLAYBACK_NOTICE) go to the block's notification window when one
// is set.
//
// Threads:
//  - the play thread: PlayingStart, OpenWavFile, OpenPlayDevice,
//    CloseWaveFile, the end-of-play event's Reset/Wait and TearDown;
//  - the sound system's thread: the block-done callback (the refill,
//    ReadWaveFile) and the failed callback;
//  - the UI thread: PlayingFlag (1 before the run, 0 to stop),
//    setPlayFilePath before the run, SwitchRecvLine.
// Positions in the file and the end marker change only under the refill
// lock, which is taken both by PlayingStart and by the callback, around the
// queuing of a block (IWaveOut::Write). The wave-out layer must therefore
// hand blocks back without holding a lock that its Write takes on another
// thread.
//
// The notices PlayingStart sends wait at most kNoticeWait for the window:
// the UI thread may itself be waiting for the play thread.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "audio/DeviceEnumeration.h"
#include "audio/IDeviceLibrary.h"
#include "audio/WavReader.h"
#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"
#include "platform/WaveOut.h"
#include "settings/SettingsRecord.h"

namespace km7t {

class PlaybackEngine {
public:
    struct Parts {
        SettingsRecord& block;
        DeviceEnumeration& enumeration;
        IWaveOut& waveOut;
        IDeviceLibrary& library;
        IMessageBoxService& boxes;
        ILogSink& log;
    };

    enum Result : int {
        kOk = 0,
        kFileUnusable = -1,    // the WAV file cannot be used
        kDeviceUnusable = -2,  // the output device cannot be opened
        kQueueFailed = -4,     // an initial block could not be queued
    };
    // How the engine ended a run (the first reason counts).
    enum EndReason : int {
        kEndNone = 0,          // not ended (yet)
        kEndPlayed = 1,        // the final block has played
        kEndStopped = 2,       // a stop request was taken up
        kEndDeviceFailed = 3,  // the device failed (adapter removed, server gone)
        kEndQueueFailed = 4,   // a refilled block could not be queued
    };

    static constexpr int kBlockCount = 3;
    static constexpr int kEndMarkerBase = 100;
    static constexpr std::uintptr_t kFinalBlockPlayed = 999;
    static constexpr std::chrono::milliseconds kNoticeWait{250};

    explicit PlaybackEngine(const Parts& parts);
    // Closes the device and the file if a run left them open.
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Play thread. kOk playing; kFileUnusable, kDeviceUnusable (the file and
    // the device closed again) or kQueueFailed (the device is open and blocks
    // may be queued: the run must TearDown).
    int PlayingStart();
    // Opens and maps the play file path (WavReader's OpenWavFile). 0 or
    // -1 ... -7.
    int OpenWavFile();
    // Enumerates the playback devices and opens the first adapter row's
    // device in the file's format; allocates the three blocks. 0, -1 (no
    // device, refused, or the notice could not be posted) or -2 (no memory
    // for the blocks). On failure the device may stay open: PlayingStart
    // closes it.
    int OpenPlayDevice();
    // Unmaps and closes the file. 0.
    int CloseWaveFile();

    // UI thread: KM7T_SetRecvLine through the device library, with its log
    // line. 0, or -4 when the library refuses.
    int SwitchRecvLine(int line);

    // The play thread's end of a run.
    void ResetEndOfPlay();
    void WaitEndOfPlay();
    // Takes the event if it is set (clearing it), without waiting.
    bool TakeEndOfPlay();
    // Ends the blocks' circulation: no refill after this begins, the device
    // reset and closed, the blocks freed, the file closed (CloseWaveFile).
    // 0, or the close's failure (its status text written).
    int TearDown();
    int endReason() const { return m_endReason.load(); }
    bool endedByFailure() const { return endReason() >= kEndDeviceFailed; }

    // 1 set by the caller while playing, 0 idle or a stop request, -1 once
    // the engine has taken the stop up.
    std::atomic<int> PlayingFlag{0};

    // Writes the shared block's engine status text.
    void Status(std::string_view text);

    void setPlayFilePath(const std::string& path);
    std::string playFilePath() const;

    // For the run's tests and status lines.
    std::uint32_t playBlockSize() const { return m_playBlkSize.load(); }
    int endMarker() const { return m_endMarker.load(); }
    // The wave-out layer's reason for its last failure.
    std::string deviceError() const { return m_parts.waveOut.error(); }

private:
    void OnBlockDone(WaveBuffer* wh);  // sound system's thread
    void OnDeviceFailed();             // sound system's thread
    // Refill lock held.
    void ReadWaveFile(WaveBuffer* wh);
    bool FillAndQueue(WaveBuffer& wh, std::size_t bytes);
    void StatusFinished(std::size_t zantLen);

    void EndRun(EndReason reason);
    void ReleaseDevice();
    // Sends (waiting at most kNoticeWait) or posts the playback notice.
    // False only when a post to a set window failed.
    bool Notify(bool post);

    Parts m_parts;
    PlayWavFile m_file;
    WaveFormatRecord m_format{};
    std::int32_t m_deviceId = 0;  // the output device opened for the run
    std::array<WaveBuffer, kBlockCount> m_blocks{};
    std::unique_ptr<std::uint8_t[]> m_memory;

    std::mutex m_refillLock;
    // Guarded by the refill lock.
    const std::uint8_t* m_pWaveDataStart = nullptr;
    const std::uint8_t* m_pWaveDataLast = nullptr;
    const std::uint8_t* m_pF = nullptr;
    bool m_refillsClosed = true;  // no run, or its teardown has begun

    std::atomic<int> m_endMarker{0};
    std::atomic<std::uint32_t> m_playBlkSize{0};
    std::atomic<int> m_endReason{kEndNone};

    mutable std::mutex m_pathLock;
    std::string m_playFilePath;

    // The end-of-play event: auto-reset, set by the engine, taken by the
    // play thread.
    std::mutex m_eventLock;
    std::condition_variable m_eventSet;
    bool m_endOfPlay = false;
};

}  // namespace km7t
