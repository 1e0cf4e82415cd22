// Shows the device page in a plain dialog over the fakes of its surroundings,
// with a line that speaks at about -30 dBFS, for a look at its layout (for
// example under Xvfb). Closes itself after the milliseconds given as the
// first argument (default 5000). Not a test: nothing is checked.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "DevicePageFakes.h"
#include "TestSupport.h"
#include "dialogs/CKM7TPropSetDevInfo.h"
#include "fakes/FakeCapture.h"
#include "platform/MessagePump.h"
#include "platform/QtMessageBox.h"
#include "platform/QtTimerService.h"
#include "platform/VirtualTimerService.h"

int main(int argc, char** argv) {
    using namespace km7t;
    QApplication app(argc, argv);
    const int lifetime = argc > 1 ? std::atoi(argv[1]) : 5000;

    MessagePump pump;
    QtTimerService timers;
    VirtualTimerService captureClock;
    test::TempDir dir;
    test::FakeSheet sheet;
    test::FakeIndicators indicators;
    test::FakePageControl control;
    test::FakeCapture capture{captureClock, control.block.get(), dir / "rectmp"};
    test::FakePlayer player;
    test::FakeFolders folders;
    QtMessageBox boxes;
    std::filesystem::create_directories(dir / "rectmp");
    control.testFolder = dir.path();
    control.library.lineLevel = -3120;
    control.library.recordingRead = {30, 30, 30, 0};

    SettingValues settings;
    settings.BaseNumber = "00201";
    settings.ExtensionNumber = "00001";
    settings.DeviceName = "KM-7T_00123";
    settings.SerialNumber = "00123";
    settings.UseMonitor = 1;
    settings.MonitorSysFolder = "/home/operator/KM7T/monitor";

    QDialog sheetWindow;
    sheetWindow.setWindowTitle(QStringLiteral("設定画面"));
    auto* layout = new QVBoxLayout(&sheetWindow);
    auto* tabs = new QTabWidget;
    auto* page = new CKM7TPropSetDevInfo(
        {sheet, indicators, control, capture, player, timers, boxes, folders, settings});
    tabs->addTab(page, QStringLiteral("録音デバイス設定"));
    tabs->addTab(new QWidget, QStringLiteral("録音ファイル設定"));
    layout->addWidget(tabs);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    boxes.SetOwner(&sheetWindow);
    page->OnInitDialog();
    sheetWindow.move(0, 0);
    sheetWindow.show();
    QTimer::singleShot(lifetime, &app, [&] {
        page->OnCancel();
        app.quit();
    });
    return app.exec();
}
