#pragma once
// Timer ids of the main window (the wParam of its WM_TIMER messages).
#include <cstdint>

namespace km7t {

constexpr std::uintptr_t kSilenceTimerId = 50000;
constexpr std::uintptr_t kStartDelayTimerId = 50001;
constexpr std::uintptr_t kMaxTimeTimerId = 50005;
constexpr std::uintptr_t kDiskGuardTimerId = 50006;

}  // namespace km7t
