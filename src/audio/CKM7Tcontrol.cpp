/*
 * Ties the recorder's audio parts to the lifetime of the shared block. AttachBlock builds the
 * publisher, the enumeration and the engines on the mapped block, and DetachBlock takes them down
 * before unmapping it. In between, enumerating fills in the devices, opening the adapter starts
 * the pre-roll listening, and the capture engine records through that same pre-roll object.
 * Without a block the settings calls fall back to defaults or do nothing, and the device calls
 * return an error code.
 */
#include "CKM7Tcontrol.h"

#include <thread>

#include "audio/ChDeviceOpen.h"
#include "settings/SharedBlock.h"

namespace km7t {

// Members are initialised in the order the class declares them, so m_sharedLine must stay declared
// before m_preRoll, which takes its address, and m_log before m_ini, which is handed the log.
CKM7Tcontrol::CKM7Tcontrol(const Parts& parts)
    : m_paths(parts.paths),
      m_boxes(parts.boxes),
      m_library(parts.library),
      m_devices(parts.devices),
      m_blockName(parts.sharedBlockName),
      m_waveIn(parts.waveIn),
      m_waveOut(parts.waveOut),
      m_sharedLine(parts.library),
      m_preRoll(parts.waveIn ? std::make_unique<PreRollWaveIn>(*parts.waveIn, &m_sharedLine)
                             : nullptr),
      m_clock(parts.clock),
      m_sleeper(parts.sleeper),
      m_log(parts.clock, parts.paths.logDir),
      m_ini(parts.paths.iniFile, DefaultSettings(parts.paths.workDir), parts.protector, m_log) {}

CKM7Tcontrol::~CKM7Tcontrol() {
    // Goes before the log is closed, because an engine closing its device still writes a log line.
    DetachBlock();
    m_log.Close();
}

int CKM7Tcontrol::OpenLog() { return m_log.Open(m_boxes); }

void CKM7Tcontrol::WriteLog(std::string_view message, std::int32_t number) {
    m_log.WriteLog(message, number);
}

SettingsRecord* CKM7Tcontrol::AttachBlock() {
    m_block = AttachSharedBlock(m_shm, m_boxes, m_log, m_blockName);
    if (m_block) {
        m_publisher = std::make_unique<SettingsPublisher>(*m_block, m_log);
        m_enumeration = std::make_unique<DeviceEnumeration>(*m_block, m_devices);
        if (m_preRoll) {
            // The capture engine is given references to the enumeration and the pre-roll, so both
            // must exist before it and outlive it.
            m_capture = std::make_unique<CaptureEngine>(CaptureEngine::Parts{
                *m_block, *m_enumeration, *m_preRoll, m_boxes, m_log, m_clock, m_sleeper,
                [this](double& left, double& right) {
                    KM7T_GAIN gain{};
                    // On failure both factors stay as the engine set them before the call, at 1.0.
                    // The engine asks once at the start of each run, so a gain changed during a
                    // recording counts from the next one.
                    if (m_library.GetRecGain(&gain) != 0) return;
                    // Q16 fixed point: 65536 is a factor of 1.0, 32768 is 0.5.
                    left = gain.nRecvQ16 / 65536.0;
                    right = gain.nSendQ16 / 65536.0;
                }});
        }
        if (m_waveOut) {
            m_playback = std::make_unique<PlaybackEngine>(PlaybackEngine::Parts{
                *m_block, *m_enumeration, *m_waveOut, m_library, m_boxes, m_log});
        }
    }
    return m_block;
}

void CKM7Tcontrol::DetachBlock() {
    // The engines and the publisher refer to the mapped block, so they are destroyed before
    // m_shm.Close() unmaps it.
    StopListening();
    m_capture.reset();
    m_playback.reset();
    m_enumeration.reset();
    m_publisher.reset();
    m_block = nullptr;
    m_shm.Close();
}

void CKM7Tcontrol::PublishSettings(int direction, SettingValues& values, int part) {
    if (m_publisher) m_publisher->PublishSettings(direction, values, part);
}

// Don't keep the reference past DetachBlock, which destroys the publisher behind it.
const SettingValues& CKM7Tcontrol::settings() const {
    static const SettingValues kNone;
    return m_publisher ? m_publisher->values() : kNone;
}

int CKM7Tcontrol::autoRecordingAllowed() const {
    return m_publisher ? m_publisher->autoRecordingAllowed() : 0;
}

void CKM7Tcontrol::setAutoRecordingAllowed(int allowed) {
    if (m_publisher) m_publisher->setAutoRecordingAllowed(allowed);
}

int CKM7Tcontrol::EnumAudioDevices() {
    if (!m_enumeration) return DeviceEnumeration::kNoCaptureAdapter;
    // Every later enumeration (each opening of the devices) uses it too.
    m_enumeration->setAdapterOverride(settings().AdapterDevice);
    return m_enumeration->EnumAudioDevices();
}

int CKM7Tcontrol::ChDeviceOpen() {
    if (!m_block) return kDeviceVoiceWatchFailed;
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function.
    const int rc = km7t::ChDeviceOpen(m_library, m_uiThreadId, *m_block, settings(), m_log);
    if (rc == kDeviceOpenOk) ListenToLine();
    return rc;
}

// Without listening every recording still works; it only begins at its
// start, as it did before, so a failure here is logged and nothing more.
void CKM7Tcontrol::ListenToLine() {
    const int seconds = settings().PreRollSeconds;
    if (!m_preRoll || seconds <= 0) return;
    WaveFormatRecord format{};
    // A format text with a rate below 8 kHz ends here without a log line.
    if (!CaptureFormatOf(*m_block, format)) return;
    const auto id = static_cast<std::uint32_t>(m_block->captureDevices[0].nDeviceId);
    if (m_preRoll->Listen(id, format, seconds) != IWaveIn::kOk) {
        m_log.WriteLog("録音開始前の音声を保持できません。" + m_preRoll->error(), -1);
        return;
    }
    m_log.WriteLog("録音開始前の音声の保持を開始しました。（" + std::to_string(seconds) + " 秒）",
                   0);
}

void CKM7Tcontrol::ApplyLineSettings() {
    const SettingValues& values = settings();
    const KM7T_VOICE_PARAMS voice{values.VoiceOnLevel, values.VoiceOffLevel, values.VoiceOnTime,
                                  values.VoiceOffTime};
    if (m_library.SetVoiceParams(&voice) != 0)
        m_log.WriteLog("KM7T_SetVoiceParams 音声検知設定に失敗しました。既定値で監視します。", -1);
    // Stopped here and not in ListenToLine, which returns early when PreRollSeconds is 0; going
    // from 5 to 0 must still end the listening.
    StopListening();
    if (m_block) ListenToLine();
}

void CKM7Tcontrol::StopListening() {
    if (m_preRoll) m_preRoll->StopListening();
}

}  // namespace km7t
