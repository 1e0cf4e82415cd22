#pragma once
// The main window's task-tray icon as its logic uses it. QtTray puts it on
// the desktop's tray; NoTray stands in where there is none.
#include <cstdint>

#include "platform/MessageBoxService.h"
#include "platform/Messages.h"
#include "platform/TrayText.h"

namespace km7t {

constexpr std::uint32_t kTrayMessage = WM_APP + 150;
constexpr std::uint32_t kTrayIconId = 136;
// Posted to the window when the desktop's tray came back (its panel or
// notification host restarted) and the icon is to be added again.
constexpr std::uint32_t kTrayRestartedMessage = WM_APP + 151;
// Mouse messages of the tray message's lParam that the window acts on.
constexpr std::uint32_t kTrayDoubleClick = 0x0203;    // left button, double click
constexpr std::uint32_t kTrayRightButtonUp = 0x0205;  // right button released
inline constexpr const char* kTrayTip = "ポイントされたら表示するテキストを指定します";

// The tray icon could not be shown or changed. The answer is not acted
// upon: the recorder works without the icon.
inline void ReportTrayFailure(IMessageBoxService& boxes) {
    boxes.MessageBox("Failed to register task tray Icon. OK to proceed, CANCEL to quit", kCaption,
                     MB_OKCANCEL | MB_ICONINFORMATION);
}

class ITray {
public:
    virtual ~ITray() = default;
    // False where the desktop has no tray: the window then stays visible
    // when minimised.
    virtual bool Present() const = 0;
    // Shows the icon (resource `iconId`); clicks reach `window` as
    // kTrayMessage, a restart of the desktop's tray as kTrayRestartedMessage.
    // True on success.
    virtual bool Add(HWND window, int iconId) = 0;
    virtual bool Modify(int iconId) = 0;
    virtual bool Delete() = 0;
};

class NoTray final : public ITray {
public:
    bool Present() const override { return false; }
    bool Add(HWND, int) override { return true; }
    bool Modify(int) override { return true; }
    bool Delete() override { return true; }
};

}  // namespace km7t
