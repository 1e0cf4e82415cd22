#pragma once
// The line logged once at start-up where there is no task tray (headless, or
// a desktop without one); shared by the tray wrapper and the main window.
namespace km7t {

inline constexpr const char* kNoTrayLogText =
    "タスクトレイが使用できません。トレイアイコンなしで動作します。";

}  // namespace km7t
