/*
 * Plays a WAV file by copying it, a second at a time, from its mapping into three blocks that
 * circulate through the output device. PlayingStart opens file and device and queues the first
 * blocks; from then on OnBlockDone refills each returning block until less than a full block of
 * data is left. That last block's index is kept in the end marker, and its return ends the run
 * through EndRun, as do a stop request, a device failure and a refused refill. EndRun wakes the
 * play thread, which must then call TearDown. The refill lock keeps the file position consistent
 * between the two threads.
 */
#include "PlaybackEngine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Messages.h"
#include "platform/RecorderMessages.h"

namespace km7t {

namespace {

// The sound server's limits (PulseAudio's PA_RATE_MAX and PA_CHANNELS_MAX).
constexpr std::uint32_t kMaxRate = 384000;
constexpr std::uint16_t kMaxChannels = 32;

// A PCM format whose numbers agree with each other, as an output device
// takes it. The block size is the average bytes per second, so a file that
// claims 0 (blocks that never advance) or an absurd rate (blocks of
// gigabytes) must not get that far.
bool IsPlayablePcm(const WaveFormatRecord& f) {
    if (f.wFormatTag != 1) return false;
    if (f.nChannels == 0 || f.nChannels > kMaxChannels) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 &&
        f.wBitsPerSample != 32)
        return false;
    // The fields must agree: 16-bit stereo needs a block align of 2 * 2 = 4.
    if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return false;
    if (f.nSamplesPerSec == 0 || f.nSamplesPerSec > kMaxRate) return false;
    // With the limits above, the largest rate accepted is 384000 * 32 * 4 = 49152000 bytes per
    // second, which bounds the size of one block.
    return f.nAvgBytesPerSec == static_cast<std::uint64_t>(f.nSamplesPerSec) * f.nBlockAlign;
}

}  // namespace

PlaybackEngine::PlaybackEngine(const Parts& parts) : m_parts(parts) {}

PlaybackEngine::~PlaybackEngine() {
    // The device goes first: a refill copies out of the mapping, so the file must stay mapped
    // until no more refills can run.
    ReleaseDevice();
    CloseWaveFile();
}

void PlaybackEngine::setPlayFilePath(const std::string& path) {
    std::lock_guard lock(m_pathLock);
    m_playFilePath = path;
}

std::string PlaybackEngine::playFilePath() const {
    std::lock_guard lock(m_pathLock);
    return m_playFilePath;
}

void PlaybackEngine::Status(std::string_view text) { SetEngineStatus(m_parts.block, text); }

bool PlaybackEngine::Notify(bool post) {
    const auto window = static_cast<HWND>(LoadWord(m_parts.block.hNotifyWindow));
    // Having no window counts as success, so OpenPlayDevice carries on without one.
    if (window == 0) return true;
    if (post) {
        return PostMessage(window, WM_KM7T_PLAYBACK_NOTICE, kPlaybackNoticeWParam,
                           kPlaybackNoticeCode);
    }
    LRESULT result = 0;
    // The outcome is ignored: a window that does not answer in time delays playback but does not
    // fail it.
    SendMessageTimeout(window, WM_KM7T_PLAYBACK_NOTICE, kPlaybackNoticeWParam, kPlaybackNoticeCode,
                       kNoticeWait, &result);
    return true;
}

int PlaybackEngine::SwitchRecvLine(int line) {
    // Any refusal becomes -4; the library's own code is not passed on.
    if (m_parts.library.SetRecvLine(line) != 0) {
        m_parts.log.WriteLog("受話ライン切替 ERROR", -4);
        return -4;
    }
    m_parts.log.WriteLog(line == 1 ? "受話ライン切替 PLAY側" : "受話ライン切替 TEL側", 0);
    return 0;
}

int PlaybackEngine::OpenWavFile() {
    // The km7t:: prefix selects the free function, which the member of the same name would
    // otherwise hide.
    return km7t::OpenWavFile(
        playFilePath(), [this](std::string_view text) { Status(text); }, m_parts.boxes, m_file);
}

int PlaybackEngine::CloseWaveFile() {
    m_file = PlayWavFile{};
    return 0;
}

int PlaybackEngine::OpenPlayDevice() {
    const WavHeaderCopy& h = m_file.layout.header;
    m_format = WaveFormatRecord{h.wFormatTag,      h.nChannels,      h.nSamplesPerSec,
                                h.nAvgBytesPerSec, h.nBlockAlign,    h.wBitsPerSample,
                                0};
    SettingsRecord& b = m_parts.block;
    char text[160];
    auto failed = [&](std::int32_t id) {
        std::snprintf(text, sizeof text, "::サウンド出力デバイス(%d)のオープンに失敗しました。",
                      static_cast<int>(id));
        Status(text);
        return -1;
    };
    if (m_parts.enumeration.EnumPlayDevices() != DeviceEnumeration::kOk)
        return failed(b.playbackDevices[0].nDeviceId);
    m_deviceId = b.playbackDevices[0].nDeviceId;
    // Checked before opening, because the byte rate taken from the file becomes the block size
    // below.
    if (!IsPlayablePcm(m_format)) return failed(m_deviceId);
    const int rc = m_parts.waveOut.Open(
        static_cast<std::uint32_t>(m_deviceId), m_format,
        [this](WaveBuffer* wh) { OnBlockDone(wh); }, [this] { OnDeviceFailed(); });
    if (rc != IWaveOut::kOk) return failed(m_deviceId);
    std::snprintf(text, sizeof text, "::サウンド出力デバイス(%d)をオープンしました。",
                  static_cast<int>(m_deviceId));
    Status(text);
    if (!Notify(true)) return -1;

    // One second of sound per block: 44100 Hz, 16-bit stereo gives 176400 bytes, and 529200 for
    // the three.
    const std::uint32_t size = m_format.nAvgBytesPerSec;
    m_playBlkSize = size;
    // The nothrow form returns null when memory is short, so a large format ends in -2 and not in
    // an exception on the play thread.
    m_memory.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size) * kBlockCount]);
    if (!m_memory) {
        Status("::再生バッファーの確保に失敗しました。");
        return -2;
    }
    for (int i = 0; i < kBlockCount; ++i) {
        WaveBuffer& wh = m_blocks[static_cast<std::size_t>(i)];
        // The fourth value is the block's index, which OnBlockDone later compares with the end
        // marker.
        wh = WaveBuffer{m_memory.get() + static_cast<std::size_t>(size) * static_cast<std::size_t>(i),
                        size, 0, static_cast<std::uintptr_t>(i), false};
        std::memset(wh.data, 0, size);
    }
    return 0;
}

void PlaybackEngine::ReleaseDevice() {
    {
        // The lock is released again before Reset, because Reset hands blocks back through
        // OnBlockDone, which takes the same lock.
        std::lock_guard lock(m_refillLock);
        m_refillsClosed = true;
    }
    if (m_parts.waveOut.IsOpen()) {
        m_parts.waveOut.Reset();
        m_parts.waveOut.Close();
    }
    m_memory.reset();
    m_blocks = {};
}

// Needs bytes <= block size and the refill lock. Zeroing first removes the previous second's data
// behind a short copy: 1000 bytes in a 16000-byte block leave 15000 zero bytes. The length is the
// full block either way. The file position moves on even if the device then refuses the block.
bool PlaybackEngine::FillAndQueue(WaveBuffer& wh, std::size_t bytes) {
    const std::uint32_t size = m_playBlkSize.load();
    std::memset(wh.data, 0, size);
    std::memcpy(wh.data, m_pF, bytes);
    m_pF += bytes;
    wh.length = size;
    return m_parts.waveOut.Write(&wh) == IWaveOut::kOk;
}

void PlaybackEngine::StatusFinished(std::size_t zantLen) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "ReadWaveFile Finished (zantLen=%d) PlayBlkSize=%d pWAVEDATASTART=%p datalen=%d  "
                  "pWAVEDATALAST=%p pF=%p ",
                  static_cast<int>(zantLen), static_cast<int>(m_playBlkSize.load()),
                  static_cast<const void*>(m_pWaveDataStart),
                  static_cast<int>(m_file.layout.datalen),
                  static_cast<const void*>(m_pWaveDataLast), static_cast<const void*>(m_pF));
    Status(text);
}

int PlaybackEngine::PlayingStart() {
    // EndRun records a reason only over kEndNone, so one left from an earlier run would hide this
    // run's.
    m_endReason = kEndNone;
    m_endMarker = 0;
    Status(":: PlayingStart スレッド起動しました。");
    if (OpenWavFile() != 0) {
        CloseWaveFile();
        return kFileUnusable;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  ":: 再生音声ファイルのオープン　OpenWavFile() が完了しました。dataln=%d "
                  "Filesize=%d ",
                  static_cast<int>(m_file.layout.datalen),
                  static_cast<int>(m_file.layout.header.riffLength));
    Status(text);
    if (OpenPlayDevice() != 0) {
        Status(":: 再生デバイスのオープン　OpenPlayDevice()　が失敗しました。");
        // The device may have opened before a later step failed: it is not
        // left open for a run that never starts.
        ReleaseDevice();
        CloseWaveFile();
        return kDeviceUnusable;
    }
    Status(":: 再生デバイスのオープン　OpenPlayDevice()　が完了しました。");

    const std::size_t blockSize = m_playBlkSize.load();
    {
        // The positions must be set before refills are admitted, and both before the first block
        // is queued, since that block may come back while later ones are still being prepared.
        std::lock_guard lock(m_refillLock);
        m_pWaveDataStart = m_file.dataBegin();
        m_pWaveDataLast = m_file.dataEnd();
        m_pF = m_pWaveDataStart;
        m_refillsClosed = false;
    }
    int fullBlocks = 0;
    for (int i = 0; i < kBlockCount; ++i) {
        WaveBuffer& wh = m_blocks[static_cast<std::size_t>(i)];
        bool queued;
        bool final;
        {
            std::lock_guard lock(m_refillLock);
            const auto zantLen = static_cast<std::size_t>(m_pWaveDataLast - m_pF);
            // Exactly one full block left is not final; an empty block follows it. With 16000-byte
            // blocks, 40000 bytes give two full blocks and a final one of 8000, while 32000 bytes
            // give two full blocks and a final one of 0.
            final = zantLen == 0 || zantLen < blockSize;
            if (final) StatusFinished(zantLen);
            wh.user = static_cast<std::uintptr_t>(i);
            queued = FillAndQueue(wh, final ? zantLen : blockSize);
            // Set before the lock is released, so the callback cannot handle this block's return
            // without seeing the marker.
            if (queued && final) m_endMarker = i + kEndMarkerBase;
        }
        // A final block that cannot be queued fails the start like any other:
        // without it no block would ever end the run.
        if (!queued) {
            std::snprintf(text, sizeof text, ":: イニシャルバッファー(%d)：%s", i,
                          m_parts.waveOut.error().c_str());
            Status(text);
            Notify(false);
            std::snprintf(text, sizeof text,
                          ":: イニシャルバッファー(%d)のwaveOutWrite()に失敗しました。", i);
            Status(text);
            return kQueueFailed;
        }
        if (final) break;
        std::snprintf(text, sizeof text,
                      ":: イニシャルバッファー(%d)のwaveOutWrite()が完了しました。", i);
        Status(text);
        ++fullBlocks;
    }
    std::snprintf(text, sizeof text, ":: %d 個のイニシャルバッファーのセットアップが完了しました。",
                  fullBlocks);
    Status(text);
    Notify(false);
    Status(":: 音声再生開始しました。");
    Notify(false);
    return kOk;
}

void PlaybackEngine::OnBlockDone(WaveBuffer* wh) {
    // Once a stop has been taken up, returning blocks are dropped without taking the lock.
    if (PlayingFlag.load() < 0) return;
    std::lock_guard lock(m_refillLock);
    // Blocks handed back by the teardown's reset are not refilled.
    if (m_refillsClosed) return;
    int stopRequested = 0;
    // The exchange turns 0 into -1, so a single callback takes up the stop. When it fails,
    // stopRequested receives the current value: 1 means carry on, a negative value that the stop
    // is already taken.
    if (PlayingFlag.compare_exchange_strong(stopRequested, -1)) {
        char text[128];
        std::snprintf(text, sizeof text, "::停止ボタンがおされました。hWO=%d hhWO=%d",
                      static_cast<int>(m_deviceId), static_cast<int>(m_deviceId));
        Status(text);
        // Posted, not sent: this thread holds the refill lock and must not wait for the UI thread.
        Notify(true);
        EndRun(kEndStopped);
        return;
    }
    if (stopRequested < 0) return;
    const int marker = m_endMarker.load();
    // The base of 100 keeps block 0 as the final one (100) distinct from no final block yet (0).
    if (marker < kEndMarkerBase) {
        ReadWaveFile(wh);
        return;
    }
    // Blocks queued before the final one still come back first and are simply retired. With marker
    // 101, blocks 2 and 0 end here and block 1 ends the run.
    if (wh->user != static_cast<std::uintptr_t>(marker - kEndMarkerBase)) {
        char text[128];
        std::snprintf(text, sizeof text, "残っていたバッファー File End wh->dwUser = %ld ",
                      static_cast<long>(wh->user));
        Status(text);
        return;
    }
    wh->user = kFinalBlockPlayed;
    EndRun(kEndPlayed);
}

void PlaybackEngine::ReadWaveFile(WaveBuffer* wh) {
    const std::size_t blockSize = m_playBlkSize.load();
    const auto zantLen = static_cast<std::size_t>(m_pWaveDataLast - m_pF);
    bool queued;
    if (zantLen == 0 || zantLen < blockSize) {
        StatusFinished(zantLen);
        queued = FillAndQueue(*wh, zantLen);
        m_endMarker = static_cast<int>(wh->user) + kEndMarkerBase;
    } else {
        queued = FillAndQueue(*wh, blockSize);
    }
    // A block the device refuses would leave a gap, and the final block
    // refused would leave the play thread waiting for an end that never
    // comes: the run ends here.
    if (!queued) EndRun(kEndQueueFailed);
}

void PlaybackEngine::OnDeviceFailed() {
    // Nothing plays after a failure and no block comes back by itself: the
    // run ends now, so the play thread is never left waiting.
    EndRun(kEndDeviceFailed);
}

void PlaybackEngine::EndRun(EndReason reason) {
    int none = kEndNone;
    // Succeeds for the first caller only; a device failure after a stop leaves kEndStopped in
    // place.
    m_endReason.compare_exchange_strong(none, reason);
    {
        // Changing the flag under the lock keeps the waiter from missing the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard lock(m_eventLock);
        m_endOfPlay = true;
    }
    m_eventSet.notify_all();
}

void PlaybackEngine::ResetEndOfPlay() {
    std::lock_guard lock(m_eventLock);
    m_endOfPlay = false;
}

void PlaybackEngine::WaitEndOfPlay() {
    std::unique_lock lock(m_eventLock);
    // The predicate returns at once if the end came before the wait, and ignores spurious
    // wake-ups.
    m_eventSet.wait(lock, [this] { return m_endOfPlay; });
    m_endOfPlay = false;
}

bool PlaybackEngine::TakeEndOfPlay() {
    std::lock_guard lock(m_eventLock);
    return std::exchange(m_endOfPlay, false);
}

int PlaybackEngine::TearDown() {
    {
        std::lock_guard lock(m_refillLock);
        m_refillsClosed = true;
    }
    IWaveOut& out = m_parts.waveOut;
    int rc = 0;
    if (out.IsOpen()) {
        out.Reset();
        // Closed before the blocks are freed: a block queued by a refill
        // that raced the reset must not be played from freed memory.
        if (out.Close() != IWaveOut::kOk) {
            Status("::再生デバイスのクローズ(waveOutClose)に失敗しました。");
            rc = -1;
        }
    }
    // The end reason is left as it is and can be read until the next PlayingStart.
    m_memory.reset();
    m_blocks = {};
    CloseWaveFile();
    return rc;
}

}  // namespace km7t
