/*
 * Tests the tray icon both with and without a system tray, chosen by the constructor's
 * Availability argument. Without one, calls still report success so that callers need no special
 * case, and a single log line records the absence. With one, Add, Modify and Delete must come in a
 * sensible order, and clicks on the Qt icon turn into messages posted to the window named in Add.
 */
#include <gtest/gtest.h>

#include <QPixmap>

#include "platform/TrayIcon.h"

namespace km7t {
namespace {

constexpr std::uint32_t WM_TRAY = WM_APP + 150;

QIcon SomeIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(TrayIcon, WithoutATrayEveryCallIsSkippedAfterOneLogLine) {
    MemoryLogSink log;
    TrayIcon tray(log, TrayIcon::Availability::kAbsent);
    EXPECT_FALSE(tray.Present());
    // No window is behind the handle 1; with the tray absent the call is skipped and still returns
    // true.
    EXPECT_TRUE(tray.Add(1, 136, WM_TRAY, SomeIcon(), "tip"));
    EXPECT_TRUE(tray.Modify(SomeIcon(), "tip"));
    EXPECT_TRUE(tray.Delete());
    EXPECT_TRUE(tray.Delete());
    EXPECT_FALSE(tray.Shown());
    // Five calls that touch the tray, yet one line in all.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].first, TrayIcon::kAbsentLogText);
    EXPECT_EQ(log.lines()[0].second, 0);
}

TEST(TrayIcon, ClicksArePostedToTheWindowAsItsTrayMessage) {
    MemoryLogSink log;
    TrayIcon tray(log, TrayIcon::Availability::kPresent);
    ASSERT_TRUE(tray.Present());
    EXPECT_TRUE(log.lines().empty());
    ScopedWindow window(CurrentThreadId(), [](const Message&) { return LRESULT{0}; });

    EXPECT_FALSE(tray.Modify(SomeIcon(), "tip")) << "nothing shown yet";
    ASSERT_TRUE(
        tray.Add(window.hwnd(), 136, WM_TRAY, SomeIcon(), "ポイントされたら表示するテキスト"));
    EXPECT_FALSE(tray.Add(window.hwnd(), 136, WM_TRAY, SomeIcon(), "tip")) << "shown already";
    EXPECT_TRUE(tray.Modify(SomeIcon(), "tip"));
    // The Qt icon is a child object of the tray; the test reaches for it to raise its signals
    // directly, as no real mouse is involved.
    auto* qtIcon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(qtIcon, nullptr);
    EXPECT_EQ(qtIcon->toolTip(), QString("tip"));

    const std::pair<QSystemTrayIcon::ActivationReason, std::uint32_t> clicks[] = {
        {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK},
        {QSystemTrayIcon::Context, WM_RBUTTONUP},
        {QSystemTrayIcon::Trigger, WM_LBUTTONUP},
        {QSystemTrayIcon::MiddleClick, WM_MBUTTONUP},
    };
    for (const auto& [reason, mouse] : clicks) {
        emit qtIcon->activated(reason);
        // The message is in the queue as soon as emit returns, so no event loop is needed. It
        // carries the icon's id, 136, in wParam and the mouse message in lParam; a double click,
        // for example, gives WM_LBUTTONDBLCLK.
        Message msg;
        ASSERT_TRUE(PeekMessage(msg, PM_REMOVE)) << reason;
        EXPECT_EQ(msg.hwnd, window.hwnd());
        EXPECT_EQ(msg.message, WM_TRAY);
        EXPECT_EQ(msg.wParam, 136u);
        EXPECT_EQ(msg.lParam, static_cast<LPARAM>(mouse));
    }

    EXPECT_TRUE(tray.Delete());
    EXPECT_FALSE(tray.Delete());
    // The Qt object is still there after Delete and can still emit, so this checks that the tray
    // no longer forwards clicks once its icon is deleted.
    emit qtIcon->activated(QSystemTrayIcon::DoubleClick);
    Message msg;
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE)) << "no clicks from a deleted icon";
}

}  // namespace
}  // namespace km7t
