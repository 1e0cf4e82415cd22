#pragma once
// Timer ids of the main window (the wParam of its WM_TIMER messages).
#include <cstdint>

namespace km7t {

constexpr std::uintptr_t kSilenceTimerId = 50000;
constexpr std::uintptr_t kStartDelayTimerId = 50001;
constexpr std::uintptr_t kMaxTimeTimerId = 50005;
constexpr std::uintptr_t kDiskGuardTimerId = 50006;
// Once a second while a recording runs: the elapsed time beside the status.
constexpr std::uintptr_t kElapsedTimerId = 50007;

}  // namespace km7t
