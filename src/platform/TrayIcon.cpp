/*
 * Wraps one QSystemTrayIcon and turns its activation signals into messages posted to the window
 * given to Add. The constructor settles once whether a tray is present; without one no icon object
 * exists, and Add, Modify and Delete return before they would touch the null pointer. With one, a
 * single flag steers the rest: Add sets it after storing the window, ids and messages, Modify
 * needs it, Delete clears it, and both signal handlers stay silent while it is false.
 */
#include "TrayIcon.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace km7t {

namespace {

bool Detect(TrayIcon::Availability availability) {
    switch (availability) {
        case TrayIcon::Availability::kAbsent:
            return false;
        case TrayIcon::Availability::kPresent:
            return true;
        default:
            return QSystemTrayIcon::isSystemTrayAvailable();
    }
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TrayIcon::TrayIcon(ILogSink& log, Availability availability, QObject* parent)
    : QObject(parent), m_present(Detect(availability)) {
    if (!m_present) {
        log.WriteLog(kAbsentLogText, 0);
        return;
    }
    m_icon = new QSystemTrayIcon(this);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
    // The notification host of the desktop's panel registers this name each
    // time it starts; a panel that restarted has forgotten our icon.
    auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayIcon::OnHostRegistered);
}

TrayIcon::~TrayIcon() {
    // Null when the constructor returned early for want of a tray.
    if (m_icon != nullptr) m_icon->hide();
}

bool TrayIcon::Shown() const {
    return m_shown;
}

bool TrayIcon::Add(HWND window, std::uint32_t iconId, std::uint32_t callbackMessage,
                   const QIcon& icon, std::string_view tip, std::uint32_t restartedMessage) {
    if (!m_present) return true;
    // Refused before any field is written, so the window and messages of the first Add stay in
    // force.
    if (m_shown) return false;
    m_window = window;
    m_iconId = iconId;
    m_callbackMessage = callbackMessage;
    m_restartedMessage = restartedMessage;
    m_icon->setIcon(icon);
    m_icon->setToolTip(FromUtf8(tip));
    m_icon->show();
    m_shown = true;
    return true;
}

bool TrayIcon::Modify(const QIcon& icon, std::string_view tip) {
    if (!m_present) return true;
    if (!m_shown) return false;
    m_icon->setIcon(icon);
    m_icon->setToolTip(FromUtf8(tip));
    return true;
}

bool TrayIcon::Delete() {
    if (!m_present) return true;
    if (!m_shown) return false;
    m_icon->hide();
    // The window and message fields keep their old values; this flag alone stops the handlers from
    // posting to them until the next Add.
    m_shown = false;
    return true;
}

std::uint32_t TrayIcon::MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return WM_LBUTTONUP;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Context:
            return WM_RBUTTONUP;
        case QSystemTrayIcon::MiddleClick:
            return WM_MBUTTONUP;
        default:
            return 0;
    }
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    const std::uint32_t mouse = MouseMessageOf(reason);
    // Zero marks a reason with no mouse message, so nothing is posted for it. A middle click goes
    // out with lParam 0x0208.
    if (!m_shown || mouse == 0) return;
    PostMessage(m_window, m_callbackMessage, m_iconId, static_cast<LPARAM>(mouse));
}

void TrayIcon::OnHostRegistered() {
    // Zero means that Add was given no restart message. The icon is not shown anew here; the
    // window is only told.
    if (!m_shown || m_restartedMessage == 0) return;
    PostMessage(m_window, m_restartedMessage, m_iconId, 0);
}

}  // namespace km7t
