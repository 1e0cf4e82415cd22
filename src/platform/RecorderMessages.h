#pragma once
// The recorder's window messages and their codes, in one place: the device
// library posts the first, the main window, the capture engine, the delivery
// threads and other programs (through the command socket) use the rest.
#include <cstdint>

#include "platform/Messages.h"

namespace km7t {

constexpr std::uint32_t WM_KM7T_DEVICE_EVENT = WM_APP + 10;   // from the device library
constexpr std::uint32_t WM_KM7T_DEVICE_NOTIFY = WM_APP + 11;  // forwarded by the hook
constexpr std::uint32_t WM_KM7T_EVENT = WM_APP + 100;         // device notifications
// The playback engine's progress notices (wParam kPlaybackNoticeWParam,
// lParam kPlaybackNoticeCode) to the shared block's notification window.
constexpr std::uint32_t WM_KM7T_PLAYBACK_NOTICE = WM_APP + 101;
constexpr std::uintptr_t kPlaybackNoticeWParam = 99;
constexpr std::intptr_t kPlaybackNoticeCode = 0x80FA;
constexpr std::uint32_t WM_KM7T_COMMAND = WM_APP + 200;       // recording commands
// The capture thread's run has ended (wParam: its thread id, lParam: 0, or
// a negative result when it ended without recording).
constexpr std::uint32_t WM_KM7T_CAPTURE_ENDED = WM_APP + 104;

// Codes of WM_KM7T_EVENT (in lParam).
constexpr std::uintptr_t EVT_KM7T_DevAbort = 0x80F6;
constexpr std::uintptr_t EVT_KM7T_DevRemove = 0x80F7;
constexpr std::uintptr_t EVT_KM7T_VoiceOn = 0x80F8;
constexpr std::uintptr_t EVT_KM7T_VoiceOff = 0x80F9;
// A playback run has ended (wParam 0), to the window that started it.
constexpr std::uintptr_t CMD_PlayerFinishedCMD = 0x80FB;

// Codes of WM_KM7T_COMMAND (in lParam).
constexpr std::uint32_t CMD_KM7T_RecStartCMD = 0x80F1;
constexpr std::uint32_t CMD_KM7T_RecStopCMD = 0x80F2;
constexpr std::uint32_t CMD_KM7T_StopCMD = 0x80F5;

}  // namespace km7t
