#pragma once
// The settings sheet's window: a modal QDialog captioned "設定画面" with the
// pages in a QTabWidget and OK and Cancel below. It has no close box and
// ignores Enter and Escape (SettingsSheetLogic says why); the buttons are no
// default buttons, so Enter in a page's field presses nothing.
// UI thread only.
#include <QDialog>
#include <functional>
#include <vector>

#include "dialogs/SettingsSheetLogic.h"

class QPushButton;
class QTabWidget;

namespace km7t {

class CKM7TPropSheetSetting final : public QDialog, public SettingsSheetView {
    Q_OBJECT
public:
    struct Page {
        QWidget* widget;     // taken over by the sheet
        QString tabText;
        ISettingsPage* page;  // outlives the sheet's run
    };
    CKM7TPropSheetSetting(std::vector<Page> pages, QWidget* parent = nullptr);

    // Shows the sheet modally; IDOK or IDCANCEL. `script`, when given, runs
    // once the sheet is open inside its modal run (tests drive it so).
    int RunModal(std::function<void(CKM7TPropSheetSetting&)> script = {});

    SettingsSheetLogic& logic() { return m_logic; }
    ISettingsSheet& sheet() { return m_logic; }
    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* Button(int control) const;

    // SettingsSheetView
    void EnableButton(int control, bool enable) override;
    bool ButtonEnabled(int control) const override;
    void PostCancel() override;
    void EndDialog(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::vector<ISettingsPage*> PagesOf(const std::vector<Page>& pages);

    SettingsSheetLogic m_logic;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_ending = false;
};

}  // namespace km7t
