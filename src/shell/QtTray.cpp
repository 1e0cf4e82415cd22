#include "QtTray.h"

#include "shell/Icons.h"

namespace km7t {

static_assert(kTrayDoubleClick == WM_LBUTTONDBLCLK && kTrayRightButtonUp == WM_RBUTTONUP);

bool QtTray::Add(HWND window, int iconId) {
    return m_icon.Add(window, kTrayIconId, kTrayMessage, RecorderIcon(iconId), kTrayTip,
                      kTrayRestartedMessage);
}

bool QtTray::Modify(int iconId) { return m_icon.Modify(RecorderIcon(iconId), kTrayTip); }

bool QtTray::Delete() { return m_icon.Delete(); }

}  // namespace km7t
