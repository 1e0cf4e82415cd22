#include "PlayerSurroundings.h"

#include "audio/CKM7Tcontrol.h"

namespace km7t {

void ControlPlayerControl::WriteLog(std::string_view text, std::int32_t number) {
    m_control.WriteLog(text, number);
}

int ControlPlayerControl::SwitchRecvLine(int line) {
    if (PlaybackEngine* engine = m_control.playback()) return engine->SwitchRecvLine(line);
    // Without an output device there is no engine; the library is asked
    // all the same, with the engine's log lines.
    if (m_control.library().SetRecvLine(line) != 0) {
        m_control.WriteLog("受話ライン切替 ERROR", -4);
        return -4;
    }
    m_control.WriteLog(line == 1 ? "受話ライン切替 PLAY側" : "受話ライン切替 TEL側", 0);
    return 0;
}

void ControlPlayerControl::SaveSettings(SettingValues& values) {
    m_control.IniSettings(1, values, kAllParts);
    m_control.PublishSettings(1, values, kAllParts);
}

}  // namespace km7t
