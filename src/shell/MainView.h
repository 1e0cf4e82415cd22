#pragma once
// What the main window's logic needs of the window itself: the controls of
// dialog 102 by their ids, and the window's own operations. The Qt dialog
// implements it; headless runs and tests use HeadlessMainView.
#include <string>

#include "platform/MessageBoxService.h"
#include <string_view>
#include <utility>
#include <vector>

namespace km7t {

// Control ids of dialog 102.
enum MainControl : int {
    IDC_REC_BUTTON = 1000,
    IDC_STATUS = 1002,
    IDC_PLAY = 1005,
    IDC_SETTINGS = 1011,
    IDC_REGISTER = 1015,
    IDC_DISCARD = 1018,
    IDC_SAVE_INFO = 1019,
    IDC_REMARK = 1022,
    IDC_DIAGNOSTIC = 1050,
    IDC_MODE_NAME = 1062,
    IDC_ELAPSED = 1063,  // the running recording's time, mm:ss; empty otherwise
    IDC_PAUSE = 1113,
};

// Commands of the tray icon's pop-up menu.
enum TrayMenuCommand : int {
    kMenuCancel = 40006,
    kMenuSettings = 40007,
};

// Icon resource ids.
enum IconId : int {
    IDI_MAIN = 136,            // window and idle tray icon
    IDI_REC_IDLE = 138,        // record button at rest
    IDI_REC_RUNNING = 139,     // record button while recording
    IDI_TRAY_RECORDING = 149,  // tray icon while recording
    IDI_PAUSED = 151,
    IDI_NOT_PAUSED = 152,
};

class IMainView {
public:
    virtual ~IMainView() = default;
    virtual void SetText(int control, std::string_view text) = 0;
    virtual std::string Text(int control) const = 0;
    virtual void Enable(int control, bool enabled) = 0;
    virtual bool IsEnabled(int control) const = 0;
    virtual void SetIcon(int control, int iconId) = 0;
    virtual int Icon(int control) const = 0;
    // Brings the window to the top of the stacking order and releases it
    // again, so a warning shown next is seen.
    virtual void RaiseToTop() = 0;
    virtual void ShowWindow() = 0;
    // Shows the window normally (also out of the tray), in the foreground
    // with the keyboard focus.
    virtual void RestoreWindow() = 0;
    // The tray icon's pop-up menu (設定, キャンセル) at the cursor; returns
    // the command chosen (kMenuSettings, kMenuCancel) or 0.
    virtual int TrackTrayMenu(bool settingsEnabled) = 0;
    // Ends the window (and with it the program's event loop).
    virtual void EndDialog(int result) = 0;
};

// Keeps the controls' state in memory; for headless runs and tests.
class HeadlessMainView : public IMainView {
public:
    void SetText(int control, std::string_view text) override;
    std::string Text(int control) const override;
    void Enable(int control, bool enabled) override;
    bool IsEnabled(int control) const override;
    void SetIcon(int control, int iconId) override;
    int Icon(int control) const override;
    void RaiseToTop() override { ++raised; }
    void ShowWindow() override { shown = true; }
    void RestoreWindow() override {
        shown = true;
        ++restored;
    }
    int TrackTrayMenu(bool settingsEnabled) override {
        menus.push_back(settingsEnabled);
        // A greyed-out entry cannot be chosen.
        return menuAnswer == kMenuSettings && !settingsEnabled ? 0 : menuAnswer;
    }
    void EndDialog(int result) override;

    // The entry a test chooses in every menu shown (0: none, as headless).
    int menuAnswer = 0;
    int raised = 0;
    int restored = 0;
    std::vector<bool> menus;  // one entry per menu shown: was 設定 enabled
    bool shown = false;
    bool ended = false;
    int endResult = 0;

private:
    struct Control {
        std::string text;
        bool enabled = true;
        int icon = 0;
    };
    Control& At(int control);
    const Control* Find(int control) const;
    std::vector<std::pair<int, Control>> m_controls;
};

// A device warning: the window is raised (and released) first, so the
// topmost box is not hidden behind it.
inline void ShowDeviceWarning(IMainView& view, IMessageBoxService& boxes, std::string_view text) {
    view.RaiseToTop();
    boxes.MessageBox(text, kCaption, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
}

}  // namespace km7t
