// The real Qt device page inside a plain QDialog on the offscreen platform,
// over the fakes of its surroundings and the virtual clock, with the real
// message boxes answered by a click.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "DevicePageFakes.h"
#include "TestSupport.h"
#include "dialogs/CKM7TPropSetDevInfo.h"
#include "dialogs/LevelMeter.h"
#include "fakes/FakeCapture.h"
#include "platform/MessagePump.h"
#include "platform/QtMessageBox.h"
#include "platform/VirtualTime.h"
#include "platform_qt/QtTestSupport.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;

// Clicks `button` of every message box that shows, noting its text and icon.
class BoxAnswerer {
public:
    // The call that raises a box returns only once the box is answered, so the test can't click it
    // in its next statement. A timer running in real time does it from within the box's own wait.
    explicit BoxAnswerer(QMessageBox::StandardButton button) {
        // The lambda captures this without a context object; the connection ends with its sender
        // m_timer, which is a member of the same object.
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // A box can still be visible at a later tick, so those already answered are
                // skipped and each is noted once.
                if (box == nullptr || !box->isVisible() || m_answered.contains(box)) continue;
                m_answered.insert(box);
                // Text and flags are read before the click, because the box may be gone after it.
                texts.push_back(box->text().toStdString());
                topmost.push_back(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                // The box must hold this standard button: QMessageBox::button returns null for one
                // it lacks.
                box->button(button)->click();
            }
        });
        m_timer.start(5);
    }
    std::vector<std::string> texts;
    // Runs parallel to texts: the same index means the same box.
    std::vector<bool> topmost;

private:
    QTimer m_timer;
    QSet<QMessageBox*> m_answered;
};

// Puts the real page into a shown dialog, with fakes behind it and virtual time for its timers.
// Only the message boxes are real, so a test that provokes one needs a BoxAnswerer alive
// beforehand.
class DevicePageGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "rectmp");
        control.testFolder = dir.path();
        StoreWord(control.block->RecFormat, 1);
        settings.RecVolMaster = 40;
        settings.RecVolRecv = 50;
        settings.RecVolSend = 60;
        settings.RecTimesMin = 10;
        settings.DeviceName = "KM-7T_00123";
        auto* layout = new QVBoxLayout(&dialog);
        page = new CKM7TPropSetDevInfo(
            {sheet, indicators, control, capture, player, time.timers, boxes, folders, settings});
        layout->addWidget(page);
        boxes.SetOwner(&dialog);
        page->OnInitDialog();
        // A child widget reports isVisible only once its window is shown, which the check of the
        // controls relies on.
        dialog.show();
    }
    template <class W>
    W* Get(int id) const {
        // Gives null when the control is of another class, so W has to match the id.
        return qobject_cast<W*>(page->Control(id));
    }

    VirtualTime time;
    test::TempDir dir;
    MessagePump pump;
    test::FakeSheet sheet;
    test::FakeIndicators indicators;
    test::FakePageControl control;
    test::FakeCapture capture{time.timers, control.block.get(), dir / "rectmp"};
    test::FakePlayer player;
    QtMessageBox boxes;
    test::FakeFolders folders;
    SettingValues settings;
    // Destroyed before the fakes declared above it, and with it the page, which the layout made
    // its child; page itself is a plain pointer and must not be deleted separately.
    QDialog dialog;
    CKM7TPropSetDevInfo* page = nullptr;
};

TEST_F(DevicePageGuiTest, ControlsAreNamedAndFilled) {
    const int ids[] = {1019, 1013, 1016, 1021, 1041, 1044, 1047, 1043, 1049, 1052,
                       1056, 1061, 1037, 1040, 1039, 1030, 1042, 1119, 1120, 1121,
                       1122, 1125, 1123, 1124, 1130, 1131, 1132, 1133, 1134, 1135};
    for (int id : ids) {
        SCOPED_TRACE(id);
        QWidget* w = page->Control(id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), QString::number(id));
        EXPECT_FALSE(w->accessibleName().isEmpty());
        EXPECT_TRUE(w->isVisible());
    }
    // The list starts at 5, not 0: in steps of one, 26 entries run from 5 to 30, and the stored 10
    // sits at index 5.
    EXPECT_EQ(Get<QComboBox>(1040)->count(), 26);
    EXPECT_EQ(Get<QComboBox>(1040)->currentText(), "10");
    // This list starts at 0, so index and value agree, while the one for 1042 starts at 3 and puts
    // 10 at index 7.
    EXPECT_EQ(Get<QComboBox>(1039)->itemText(7200), "7200");
    EXPECT_EQ(Get<QComboBox>(1042)->itemText(0), "3");
    EXPECT_EQ(Get<QComboBox>(1030)->itemText(1), "自動録音開始－手動録音停止");
    EXPECT_EQ(Get<QComboBox>(1037)->itemText(0), QString::fromUtf8(kRecFormatNames[0]));
    EXPECT_EQ(page->Text(1016), "KM-7T_00123");
    EXPECT_EQ(page->Text(1043), "40");
    EXPECT_FALSE(Get<QPushButton>(1061)->isEnabled());
}

// The operator's way through the page: a page step on a slider, a wrong
// voice threshold answered in a real box, a test recording, and the
// adapter's removal with its topmost box closing the sheet.
// The settings sheet must fit a 1024 x 768 screen with its tabs and
// buttons around the page; the fields of a long monitor folder scroll.
TEST_F(DevicePageGuiTest, ThePageFitsASmallScreen) {
    // Has to be set before the second page is built and initialised, since its width is measured
    // with this text in the field.
    settings.MonitorSysFolder = "/home/operator/" + std::string(120, 'x');
    QDialog other;
    auto* layout = new QVBoxLayout(&other);
    auto* wide = new CKM7TPropSetDevInfo(
        {sheet, indicators, control, capture, player, time.timers, boxes, folders, settings});
    layout->addWidget(wide);
    wide->OnInitDialog();
    // Of 1024 x 768 this leaves 84 pixels in width and 128 in height for the sheet around the
    // page.
    EXPECT_LE(wide->sizeHint().width(), 940);
    EXPECT_LE(wide->sizeHint().height(), 640);
    wide->OnCancel();
}

// The steps build on each other: the on level corrected by the first box is the meter's mark later
// on, and the removal is expected as the second box. Moving a step means adjusting the checks
// after it.
TEST_F(DevicePageGuiTest, OperatorDrivesThePage) {
    BoxAnswerer answerer(QMessageBox::Ok);
    // What the adapter will read back after the volumes are set; the page shows these numbers, not
    // the ones it sent.
    control.library.recordingRead = {80, 50, 60, 0};
    QSlider* master = Get<QSlider>(1041);
    master->setFocus();
    // The slider's own step takes 40 to 60 and the page adds another 20, so 80 goes to the
    // adapter, in the master's mode 0.
    QTest::keyClick(master, Qt::Key_PageUp);
    EXPECT_EQ(control.library.volumesSet["SetDevRecVolume"],
              std::make_pair(0, test::Volume{80, 50, 60, 0}));
    EXPECT_EQ(master->value(), 80);
    EXPECT_EQ(page->Text(1043), "80");

    Get<QSpinBox>(1130)->setValue(-70);  // below the off level, -62
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], kVoiceLevelOrderText);
    // The value just changed gives way and lands one above the off level: -62 + 1 = -61.
    EXPECT_EQ(Get<QSpinBox>(1130)->value(), -61);

    Get<QAbstractButton>(1122)->click();
    EXPECT_TRUE(Get<QAbstractButton>(1125)->isEnabled());

    auto* record = Get<QPushButton>(1056);
    record->click();
    EXPECT_EQ(record->text(), "停止");
    EXPECT_EQ(record->accessibleName(), "停止");
    time.Advance(3050ms);
    // click() does nothing on a disabled button, so without this check a button still locked would
    // only show up as a wrong caption below.
    ASSERT_TRUE(record->isEnabled());
    record->click();
    EXPECT_EQ(record->text(), "試聴録音");
    EXPECT_TRUE(Get<QPushButton>(1061)->isEnabled());

    // In hundredths of a decibel, so -2000 is displayed as -20.0 dBFS. The meter reads the line
    // ten times a second, and 100 ms bring the next reading.
    control.library.lineLevel = -2000;
    time.Advance(100ms);
    auto* meter = qobject_cast<LevelMeter*>(page->Control(1135));
    EXPECT_EQ(meter->level(), -2000);
    EXPECT_EQ(meter->onMark(), -61);
    EXPECT_EQ(meter->LevelText(), "-20.0 dBFS");

    PostThreadMessage(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, 0, 1);
    // The removal is only queued by the post, so events must run before the page sees it; the
    // answerer clicks the box during this wait.
    ASSERT_TRUE(test::RunEventsUntil([this] { return sheet.cancelPresses == 1; }));
    ASSERT_EQ(answerer.texts.size(), 2u);
    EXPECT_EQ(answerer.texts[1], kDeviceRemovedText);
    EXPECT_TRUE(answerer.topmost[1]);
    EXPECT_TRUE(page->adapterRemoved());
    // The fake sheet merely counted the press, so the page is closed by hand; despite the changed
    // volume and voice level nothing may have been saved.
    page->OnCancel();
    EXPECT_TRUE(control.saved.empty());
}

}  // namespace
}  // namespace km7t
