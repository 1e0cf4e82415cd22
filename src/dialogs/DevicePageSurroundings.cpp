#include "DevicePageSurroundings.h"

#include "audio/CKM7Tcontrol.h"
#include "audio/PlaybackRun.h"
#include "platform/Sleeper.h"

namespace km7t {

void ControlDevicePage::WriteLog(std::string_view text, std::int32_t number) {
    m_control.WriteLog(text, number);
}

IDeviceLibrary& ControlDevicePage::Library() {
    return m_control.library();
}

int ControlDevicePage::SwitchRecvLine(int line) {
    if (PlaybackEngine* engine = m_control.playback()) return engine->SwitchRecvLine(line);
    if (m_control.library().SetRecvLine(line) != 0) {
        m_control.WriteLog("受話ライン切替 ERROR", -4);
        return -4;
    }
    m_control.WriteLog(line == 1 ? "受話ライン切替 PLAY側" : "受話ライン切替 TEL側", 0);
    return 0;
}

SettingsRecord* ControlDevicePage::Block() {
    return m_control.block();
}

void ControlDevicePage::SaveDevicePart(SettingValues& values) {
    m_control.IniSettings(1, values, kDevicePart);
    m_control.PublishSettings(1, values, kDevicePart);
}

std::filesystem::path ControlDevicePage::TestFileFolder() {
    return m_control.paths().workDir;
}

EngineTestPlayer::EngineTestPlayer(CKM7Tcontrol& control, IMessageBoxService& boxes)
    : m_control(control), m_boxes(boxes) {}

EngineTestPlayer::~EngineTestPlayer() = default;

int EngineTestPlayer::Start(const std::string& path, HWND window) {
    PlaybackEngine* engine = m_control.playback();
    if (!engine) return PlaybackRun::kThreadNotCreated;
    if (!m_run)
        m_run = std::make_unique<PlaybackRun>(PlaybackRun::Parts{*engine, m_boxes, m_control});
    return m_run->Start(path, window);
}

void EngineTestPlayer::RequestStop() {
    if (m_run) m_run->RequestStop();
}

bool EngineTestPlayer::WaitAndRelease(std::chrono::milliseconds timeout) {
    if (!m_run) return true;
    SystemSleeper sleeper;
    if (m_run->Wait(sleeper, timeout) != WorkerThread::WaitResult::kSignalled) return false;
    return m_run->Release();
}

}  // namespace km7t
