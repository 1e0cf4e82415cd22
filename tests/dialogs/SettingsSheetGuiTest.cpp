// The settings sheet on the offscreen platform with two recording pages:
// which pages apply on OK and Cancel, and what does not close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "dialogs/CKM7TPropSheetSetting.h"
#include "platform/MessageBoxService.h"

namespace km7t {
namespace {

// A page that notes what the sheet asked of it; its field takes Enter.
class RecordingPage final : public ISettingsPage {
public:
    explicit RecordingPage(std::string name, std::vector<std::string>& calls)
        : m_name(std::move(name)), m_calls(calls) {}
    void OnInitDialog() override { m_calls.push_back(m_name + " init"); }
    void OnOK() override { m_calls.push_back(m_name + " ok"); }
    void OnCancel() override { m_calls.push_back(m_name + " cancel"); }

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
};

struct Sheet {
    std::vector<std::string> calls;
    RecordingPage device{"device", calls};
    RecordingPage file{"file", calls};
    QLineEdit* field = new QLineEdit;
    CKM7TPropSheetSetting sheet{{{field, QStringLiteral("録音デバイス設定"), &device},
                                 {new QWidget, QStringLiteral("録音ファイル保存情報設定"), &file}}};
};

void Press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

// Enter in a field, Escape and the close box leave the sheet open; OK then
// applies the one page that was shown.
TEST(SettingsSheetGui, OnlyOkAndCancelCloseItAndOnlyShownPagesApply) {
    Sheet s;
    bool stillOpen = false;
    const int result = s.sheet.RunModal([&](CKM7TPropSheetSetting& sheet) {
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("設定画面"));
        EXPECT_FALSE(sheet.windowFlags() & Qt::WindowCloseButtonHint);
        Press(s.field, Qt::Key_Return);
        Press(&sheet, Qt::Key_Return);
        Press(&sheet, Qt::Key_Escape);
        sheet.close();
        QApplication::processEvents();
        stillOpen = sheet.isVisible();
        sheet.Button(IDC_SHEET_OK)->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"device init", "device ok"}));
}

// Both pages shown: Cancel tells both and applies nothing; a locked Cancel
// (a page's test runs) does nothing until a page presses it.
TEST(SettingsSheetGui, CancelGoesToEveryShownPageAndAPageCanPressIt) {
    Sheet s;
    const int result = s.sheet.RunModal([&](CKM7TPropSheetSetting& sheet) {
        sheet.tabs()->setCurrentIndex(1);
        sheet.sheet().EnableCancel(false);
        sheet.sheet().EnableOk(false);
        sheet.Button(IDC_SHEET_CANCEL)->click();
        sheet.logic().OnOK();  // a press that was still queued
        QApplication::processEvents();
        EXPECT_TRUE(sheet.isVisible());
        sheet.sheet().EnableCancel(true);
        sheet.sheet().PressCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"device init", "file init", "device cancel",
                                                 "file cancel"}));
}

}  // namespace
}  // namespace km7t
