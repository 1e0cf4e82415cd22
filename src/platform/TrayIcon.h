#pragma once
// The task-tray icon of a window, over QSystemTrayIcon: add, modify and
// delete it with a tooltip; clicks on it reach the window as a posted message
// (the window's tray message; wParam = the icon id, lParam = the mouse message
// of the click, as WM_LBUTTONDBLCLK for a double click).
//
// Where the desktop has no tray, or the program runs headless, the icon is
// absent: the constructor logs that once, every later call is skipped and
// reports success (so the window does not complain at each state change), and
// Present() is false, which tells the window not to hide when minimised.
//
// UI thread only.
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <string_view>

#include "platform/LogSink.h"
#include "platform/Messages.h"
#include "platform/TrayText.h"

namespace km7t {

// Mouse messages reported in lParam.
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    enum class Availability {
        kDetect,   // as QSystemTrayIcon::isSystemTrayAvailable() says
        kAbsent,   // headless: no tray
        kPresent,  // use QSystemTrayIcon whatever the desktop says
    };

    // The line logged when there is no tray.
    static constexpr const char* kAbsentLogText = kNoTrayLogText;

    TrayIcon(ILogSink& log, Availability availability, QObject* parent = nullptr);
    ~TrayIcon() override;

    bool Present() const { return m_present; }
    // True between a successful Add and Delete (never when absent).
    bool Shown() const;

    // Shows the icon; clicks go to `window` as `callbackMessage` with
    // wParam = `iconId`. When the desktop's notification host (the
    // StatusNotifierWatcher on the session bus) appears again while the icon
    // is shown, `restartedMessage` (unless 0) is posted to `window`. False
    // when it is shown already.
    bool Add(HWND window, std::uint32_t iconId, std::uint32_t callbackMessage, const QIcon& icon,
             std::string_view tip, std::uint32_t restartedMessage = 0);
    // Changes icon and tip of the shown icon; false when none is shown.
    bool Modify(const QIcon& icon, std::string_view tip);
    // Removes the icon; false when none is shown.
    bool Delete();

    // The mouse message a Qt activation reason is reported as (0: none).
    static std::uint32_t MouseMessageOf(QSystemTrayIcon::ActivationReason reason);

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    void OnHostRegistered();

    bool m_present;
    QSystemTrayIcon* m_icon = nullptr;  // child of this, when present
    bool m_shown = false;
    HWND m_window = 0;
    std::uint32_t m_iconId = 0;
    std::uint32_t m_callbackMessage = 0;
    std::uint32_t m_restartedMessage = 0;
};

}  // namespace km7t
