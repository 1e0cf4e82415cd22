#include "CaptureEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/MuLaw.h"
#include "settings/RecordingFileNames.h"
#include "platform/RecorderMessages.h"

namespace km7t {

namespace {
// How long the loop sleeps on its queue before it looks at the flag again,
// should a stop request come without its wake-up message.
constexpr std::chrono::milliseconds kLoopWait{200};

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}
}  // namespace

bool ParseFormatText(const std::string& text, WaveFormatRecord& format) {
    const double kHz = std::strtod(text.c_str(), nullptr);
    if (kHz < 8.0) return false;
    format.nSamplesPerSec = static_cast<std::uint32_t>(kHz * 1000);
    std::string rest = text;
    auto comma = rest.find(',');
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    if (rest.find("mono") != std::string::npos) format.nChannels = 1;
    if (rest.find("stereo") != std::string::npos) format.nChannels = 2;
    comma = rest.find(',');
    rest = comma == std::string::npos ? std::string() : Trim(rest.substr(comma + 1));
    format.wBitsPerSample = static_cast<std::uint16_t>(std::atoi(rest.c_str()));
    format.wFormatTag = 1;
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * (format.wBitsPerSample / 8));
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    return true;
}

bool CaptureFormatOf(const SettingsRecord& block, WaveFormatRecord& format) {
    format = WaveFormatRecord{};
    format.nChannels = 2;
    return ParseFormatText(GetBlockText(block.szFormatText), format);
}

CaptureEngine::CaptureEngine(const Parts& parts) : m_parts(parts) {}

CaptureEngine::~CaptureEngine() { CloseDevice(); }

std::string CaptureEngine::capturePath() const {
    std::lock_guard lock(m_namesLock);
    return m_capturePath;
}

std::string CaptureEngine::captureName() const {
    std::lock_guard lock(m_namesLock);
    return m_captureName;
}

void CaptureEngine::setCapturePath(const std::string& path) {
    std::lock_guard lock(m_namesLock);
    m_capturePath = path;
}

void CaptureEngine::ShowError(const std::string& text) {
    // The capture thread never waits for the UI thread: the UI thread may be
    // waiting for this thread to end.
    m_parts.boxes.ShowWithoutWaiting(text, kCaption, MB_OK);
}

int CaptureEngine::OpenRecDevice() {
    SettingsRecord& b = m_parts.block;
    const int deviceId = b.captureDevices[0].nDeviceId;
    if (m_parts.enumeration.EnumRecDevices() != DeviceEnumeration::kOk) {
        char text[128];
        std::snprintf(text, sizeof text, "::サウンド入力デバイス(%d)のオープンに失敗しました。",
                      deviceId);
        SetEngineStatus(b, text);
        m_parts.log.WriteLog(text, -1);
        return -1;
    }
    // The enumeration has just set the format text to the format the device
    // is opened with.
    WaveFormatRecord format{};
    if (!CaptureFormatOf(b, format)) {
        m_parts.log.WriteLog("未対応の録音フォーマットです。変更してください。", -1);
        return -1;
    }
    m_captureFormat = format;
    b.captureFormat = format;

    const std::uint32_t id = static_cast<std::uint32_t>(b.captureDevices[0].nDeviceId);
    const int rc = m_parts.waveIn.Open(id, m_captureFormat,
                                       [this](WaveBuffer* buffer) { OnBufferDone(buffer); });
    if (rc != IWaveIn::kOk) {
        StoreWord(b.nDeviceErrorCode, 0);
        StoreWord(b.nDeviceErrorFlag, 0);
        char text[160];
        std::snprintf(text, sizeof text,
                      "KM7Tデバイスが変更されています。再設定してください。PNO=%d AudioDeviceID=%d)",
                      0, LoadWord(b.nAudioDeviceId));
        SetDeviceStatus(b, text);
        m_parts.log.WriteLog(text, rc);
        return -1;
    }
    m_deviceOpen = true;
    return 0;
}

int CaptureEngine::MakeCaptureFileName() {
    SettingsRecord& b = m_parts.block;
    const std::string name =
        CaptureFileName(GetBlockText(b.DeviceName), GetBlockText(b.SerialNumber),
                        GetBlockText(b.ExtensionNumber), GetBlockText(b.BaseNumber),
                        ToLocalDateTime(m_parts.clock.Now()));
    const std::string path = GetBlockText(b.szTempFolder) + "/" + name;
    {
        std::lock_guard lock(m_namesLock);
        m_captureName = name;
        m_capturePath = path;
    }
    SetBlockText(b.szCaptureName, name);
    SetBlockText(b.szCurrentFileName, name);
    return 0;
}

int CaptureEngine::CreateRecWaveFile() {
    if (OpenRecDevice() != 0) return -1;
    {
        std::lock_guard lock(m_namesLock);
        m_capturePath.clear();
    }
    MakeCaptureFileName();
    m_fileFormat = m_captureFormat;
    if (LoadWord(m_parts.block.RecFormat) == 1) {
        m_fileFormat = WaveFormatRecord{7, 2, 8000, 16000, 2, 8, 0};
        m_parts.block.captureFormat = m_fileFormat;
    }
    m_recordedDataLength = 0;
    m_fileCreated = true;
    if (!m_file.Create(capturePath(), m_fileFormat)) {
        m_parts.log.WriteLog("録音ファイルの作成に失敗しました。" + capturePath() + " " +
                                 m_file.error(),
                             -1);
        return -1;
    }
    return 0;
}

std::size_t CaptureBufferBytes(const WaveFormatRecord& format) {
    const std::size_t frame = std::max<std::size_t>(1, format.nBlockAlign);
    const std::size_t bytes = static_cast<std::size_t>(format.nAvgBytesPerSec) *
                              kCaptureBufferMilliseconds / 1000;
    return std::max(frame, bytes - bytes % frame);
}

void CaptureEngine::QueueBuffers() {
    // A quarter second of capture per buffer, so the file on disk is never
    // more than that behind the line (a crash or a power cut loses no more);
    // the memory lives as long as the engine, nothing is allocated per
    // buffer.
    const std::size_t size = CaptureBufferBytes(m_captureFormat);
    if (m_memory.size() != size * kBufferCount) m_memory.assign(size * kBufferCount, 0);
    if (m_muLaw.size() != size / 2) m_muLaw.assign(size / 2, 0);
    for (int i = 0; i < kBufferCount; ++i) {
        WaveBuffer& w = m_buffers[static_cast<std::size_t>(i)];
        w = WaveBuffer{m_memory.data() + size * static_cast<std::size_t>(i), size, 0,
                       static_cast<std::uintptr_t>(i), false};
        if (m_parts.waveIn.AddBuffer(&w) != IWaveIn::kOk) break;
    }
}

void CaptureEngine::OnBufferDone(WaveBuffer* buffer) {
    if (captureStopped.load()) return;
    if (!m_deviceOpen.load()) {
        // A buffer handed back after the engine let go of its device (a
        // start that failed): nobody is to write it.
        m_parts.log.WriteLog("m_hWaveIn = NULL", 0);
        return;
    }
    if (buffer->bytesRecorded == 0) return;
    PostThreadMessage(captureThreadId.load(), WM_KM7T_BUFFER_FULL,
                      reinterpret_cast<std::uintptr_t>(buffer), 0);
}

void CaptureEngine::ApplyGain(WaveBuffer* buffer) const {
    if (m_gain[0] == 1.0 && m_gain[1] == 1.0) return;
    if (m_captureFormat.wBitsPerSample != 16) return;
    auto* samples = reinterpret_cast<std::int16_t*>(buffer->data);
    const std::size_t count = buffer->bytesRecorded / 2;
    const std::size_t channels = std::max<std::size_t>(1, m_captureFormat.nChannels);
    for (std::size_t i = 0; i < count; ++i) {
        const double g = m_gain[(i % channels) == 0 ? 0 : 1];
        const long v = std::lround(samples[i] * g);
        samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
    }
}

void CaptureEngine::WriteRecBuffer(WaveBuffer* buffer, bool requeue) {
    if (captureStopped.load() || !buffer->done) return;
    std::lock_guard lock(m_captureLock);
    // After a failed write nothing more is written: the file keeps what it
    // held, and the stop the failure asked for is on its way.
    if (!paused.load() && !m_file.failed()) {
        ApplyGain(buffer);
        bool ok;
        if (m_fileFormat.wFormatTag == 7) {
            const std::size_t samples = buffer->bytesRecorded / 2;
            if (m_muLaw.size() < samples) m_muLaw.resize(samples);
            LinearToMuLaw(reinterpret_cast<const std::int16_t*>(buffer->data), samples,
                          m_muLaw.data());
            ok = m_file.Append(m_muLaw.data(), samples);
        } else {
            ok = m_file.Append(buffer->data, buffer->bytesRecorded);
        }
        m_recordedDataLength = m_file.dataLength();
        if (!ok) {
            char frames[64];
            std::snprintf(frames, sizeof frames, " %u バイト", m_file.dataLength());
            m_parts.log.WriteLog("録音ファイル書き込みエラー：" + m_file.error() + " " +
                                     capturePath() + frames,
                                 -1);
            ShowError(
                "録音ファイル書き込みエラー\r\nテンポラリフォルダを確認してください。\r\n"
                "アプリケーションを終了します。");
            PostMessage(static_cast<HWND>(LoadWord(m_parts.block.hWinReturn)), WM_KM7T_EVENT, 0,
                        EVT_KM7T_DevAbort);
        }
    }
    if (requeue && captureRunning.load()) {
        buffer->bytesRecorded = 0;
        buffer->done = false;
        m_parts.waveIn.AddBuffer(buffer);
    }
}

void CaptureEngine::DrainBuffers() {
    Message msg;
    while (PeekMessage(msg, PM_REMOVE)) {
        if (msg.message == WM_KM7T_BUFFER_FULL)
            WriteRecBuffer(reinterpret_cast<WaveBuffer*>(msg.wParam), false);
    }
}

void CaptureEngine::RequestStop() {
    captureRunning = 0;
    PostThreadMessage(captureThreadId.load(), WM_NULL, 0, 0);
}

int CaptureEngine::CaptureRun() {
    captureThreadId = CurrentThreadId();
    progress = kProgressBegun;
    captureStopped = 0;
    m_gain[0] = m_gain[1] = 1.0;
    if (m_parts.recordingGain) m_parts.recordingGain(m_gain[0], m_gain[1]);
    m_fileCreated = false;
    if (CreateRecWaveFile() != 0) {
        m_parts.sleeper.Sleep(std::chrono::milliseconds(100));
        return EndFailedStart(kOpenFailed);
    }
    QueueBuffers();
    progress = kProgressStarting;
    captureRunning = 1;
    if (m_parts.waveIn.Start() != IWaveIn::kOk) {
        captureRunning = 0;
        m_parts.log.WriteLog("録音デバイスの開始に失敗しました。", -1);
        return EndFailedStart(kStartFailed);
    }
    progress = kProgressStarted;
    LogLead();
    StoreWord(m_parts.block.nRecordingState, 2);
    progress = kProgressInLoop;

    while (captureRunning.load()) {
        Message msg;
        const GetMessageResult r = GetMessage(msg, kLoopWait);
        if (r == GetMessageResult::kMessage && msg.message == WM_KM7T_BUFFER_FULL)
            WriteRecBuffer(reinterpret_cast<WaveBuffer*>(msg.wParam), true);
    }
    progress = kProgressLoopLeft;

    // Everything captured up to the stop goes into the file: stopping the
    // device hands back the buffer being filled, and the buffers already
    // posted are written before the file is finished.
    StopRecDevice();
    DrainBuffers();
    captureStopped = 1;
    CloseRecWaveFile();
    CloseDevice();
    progress = kProgressFinalised;
    progress = kProgressReturning;
    ReportEnd(kOk);
    return kOk;
}

int CaptureEngine::EndFailedStart(int result) {
    // Neither the device nor the file stays open, and the file this run made
    // (empty, or a bare header) goes: there is no recording in it.
    CloseDevice();
    m_file.Close();
    if (m_fileCreated) {
        const std::string path = capturePath();
        if (!path.empty()) ::unlink(path.c_str());
        setCapturePath(std::string());
    }
    progress = kProgressReturning;
    ReportEnd(result);
    return result;
}

void CaptureEngine::ReportEnd(int result) {
    // The window learns that the run is over, so that a start that failed
    // does not leave the recorder waiting for a recording that never comes.
    PostMessage(static_cast<HWND>(LoadWord(m_parts.block.hWinReturn)), WM_KM7T_CAPTURE_ENDED,
                static_cast<WPARAM>(captureThreadId.load()), static_cast<LPARAM>(result));
}

void CaptureEngine::LogLead() {
    const std::size_t lead = m_parts.waveIn.LeadBytes();
    const double perSecond = std::max<std::uint32_t>(1, m_captureFormat.nAvgBytesPerSec);
    char text[160];
    std::snprintf(text, sizeof text, "録音開始前の音声 %.2f 秒を録音の先頭に含めました。",
                  static_cast<double>(lead) / perSecond);
    m_parts.log.WriteLog(text, 0);
}

int CaptureEngine::StopRecDevice() {
    progress = kProgressDeviceStopping;
    int rc = 0;
    if (m_parts.waveIn.Stop() != IWaveIn::kOk) rc = -1;
    progress = kProgressDeviceReset;
    if (m_parts.waveIn.Reset() != IWaveIn::kOk) rc = -1;
    progress = kProgressBuffersReleased;
    return rc;
}

void CaptureEngine::CloseDevice() {
    if (!m_parts.waveIn.IsOpen()) return;
    m_parts.waveIn.Close();
    // The device's close notice; from here on the engine holds no device.
    m_parts.log.WriteLog("(録C)Catch WIM_CLOSE", 0);
    m_deviceOpen = false;
}

namespace {
// The box of each failed step of the header walk before a cut.
const char* CutFaultText(WavHeaderFault fault) {
    switch (fault) {
    case WavHeaderFault::kNoRiffChunk:
        return "録音ファイル作成エラー：mmioDescend, m_stckOutRIFF";
    case WavHeaderFault::kNoFmtChunk:
        return "録音ファイル作成エラー：mmioDescend, m_stckFmt";
    case WavHeaderFault::kNoDataChunk:
        return "録音ファイル作成エラー：mmioDescend, m_stckData";
    case WavHeaderFault::kFmtPastRiff:
    case WavHeaderFault::kDataPastRiff:
        return "録音ファイル作成エラー：mmioAscend, m_stckOutRIFF";
    }
    return "";
}
}  // namespace

int CaptureEngine::CloseRecWaveFile() {
    SettingsRecord& b = m_parts.block;
    switch (m_file.Finish()) {
    case WavFileWriter::FinishResult::kOk:
        break;
    case WavFileWriter::FinishResult::kDataChunkFailed:
        ShowError("録音ファイルサイズ取得エラー：m_stckData");
        return -1;
    case WavFileWriter::FinishResult::kRiffChunkFailed:
        ShowError("録音ファイルサイズ取得エラー：m_stckOutRIFF");
        return -1;
    }
    // The silence that passed while the silence timer ran.
    const std::uint64_t nonVoiceLen =
        static_cast<std::uint64_t>(std::max(0, LoadWord(b.RecStopInterval))) *
        m_fileFormat.nAvgBytesPerSec;
    if (LoadWord(b.RecMode) == 0 && forcedStop.load() == 0) {
        std::uint64_t length = 0;
        std::vector<WavHeaderFault> faults;
        switch (CutTrailingBytes(capturePath(), nonVoiceLen, &length, &faults)) {
        case CutResult::kOk:
            break;
        case CutResult::kTooLarge: {
            char text[160];
            std::snprintf(text, sizeof text, "録音ファイル作成エラー：過大録音データサイズ（%lld）",
                          static_cast<long long>(length));
            ShowError(text);
            return -1;
        }
        case CutResult::kTooShort:
            ShowError("録音ファイル作成エラー：録音データサイズ＜無音データサイズ");
            return -1;
        case CutResult::kOpenFailed:
            ShowError("録音ファイル作成エラー：録音ファイル cnan't fopen");
            return -1;
        case CutResult::kHeaderUnreadable:
            ShowError("録音ファイル作成エラー：mmioDescend, m_stckOutRIFF:-1");
            return -1;
        case CutResult::kNotWav:
            // Every failed step of the walk is named; the file keeps its
            // full length.
            for (const WavHeaderFault fault : faults) ShowError(CutFaultText(fault));
            return -1;
        case CutResult::kWriteFailed:
            // A failed rewrite of the lengths ends the cut silently.
            break;
        }
    }
    StoreWord(b.nDeviceErrorCode, 0);
    StoreWord(b.nDeviceErrorFlag, 0);
    char text[160];
    std::snprintf(text, sizeof text,
                  "in thread:mmioClose() WAVE ファイルをクローズしました。len=%d  NonVoiceLen=%d", 0,
                  static_cast<int>(nonVoiceLen));
    SetDeviceStatus(b, text);
    return 0;
}

}  // namespace km7t
