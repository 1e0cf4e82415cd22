#pragma once
// The settings sheet "設定画面": two pages in tabs (the device page first,
// the recording-file page second) and OK and Cancel; no Apply, no Help, no
// working close box, and neither Enter nor Escape closes it. OK applies
// each page that has been shown, Cancel applies nothing; a page that was
// never shown is left alone (its part of the settings stays as it is).
//
// The logic behind CKM7TPropSheetSetting; tests drive it with a fake view.
// UI thread only.
#include <vector>

#include "dialogs/SettingsPage.h"

namespace km7t {

// Button ids of the sheet.
enum SettingsSheetControl : int {
    IDC_SHEET_OK = 1,
    IDC_SHEET_CANCEL = 2,
};

class SettingsSheetView {
public:
    virtual ~SettingsSheetView() = default;
    virtual void EnableButton(int control, bool enable) = 0;
    virtual bool ButtonEnabled(int control) const = 0;
    // Runs `OnCancel` of the logic once the current handler has returned.
    virtual void PostCancel() = 0;
    // Ends the modal run with IDOK or IDCANCEL.
    virtual void EndDialog(int result) = 0;
};

class SettingsSheetLogic final : public ISettingsSheet {
public:
    // `pages` in tab order; they outlive the logic.
    SettingsSheetLogic(SettingsSheetView& view, std::vector<ISettingsPage*> pages);

    // The tab `index` is shown (the first one when the sheet opens): a page
    // shown for the first time fills itself.
    void OnPageShown(int index);
    void OnOK();
    // The Cancel button, or a page's PressCancel.
    void OnCancel();
    // The close box, Enter and Escape: nothing happens. False: the key or
    // close is swallowed.
    bool OnCloseRequest() const { return false; }

    bool PageShown(int index) const;
    // How the sheet ended: 0 while it runs, then IDOK or IDCANCEL.
    int result() const { return m_result; }

    // ISettingsSheet, for the pages.
    void EnableOk(bool enable) override { m_view.EnableButton(IDC_SHEET_OK, enable); }
    void EnableCancel(bool enable) override { m_view.EnableButton(IDC_SHEET_CANCEL, enable); }
    bool OkEnabled() const override { return m_view.ButtonEnabled(IDC_SHEET_OK); }
    bool CancelEnabled() const override { return m_view.ButtonEnabled(IDC_SHEET_CANCEL); }
    void PressCancel() override { m_view.PostCancel(); }

private:
    SettingsSheetView& m_view;
    std::vector<ISettingsPage*> m_pages;
    std::vector<bool> m_shown;
    int m_result = 0;
};

}  // namespace km7t
