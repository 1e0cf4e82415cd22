#pragma once
#include "platform/TrayIcon.h"
#include "shell/Tray.h"

namespace km7t {

// The tray icon over QSystemTrayIcon (TrayIcon), with the recorder's icons.
class QtTray final : public ITray {
public:
    explicit QtTray(TrayIcon& icon) : m_icon(icon) {}
    bool Present() const override { return m_icon.Present(); }
    bool Add(HWND window, int iconId) override;
    bool Modify(int iconId) override;
    bool Delete() override;

private:
    TrayIcon& m_icon;
};

}  // namespace km7t
