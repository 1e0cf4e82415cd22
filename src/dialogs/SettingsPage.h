#pragma once
// What the settings sheet "設定画面" and its two pages (the device page and
// the recording-file page) know of each other, and what the pages reach
// outside the sheet. The sheet (SettingsSheetLogic) holds the pages in tab
// order; every call here comes on the UI thread.
#include <cstdint>
#include <string_view>

namespace km7t {

// The sheet's buttons as a page may use them: the device page locks OK and
// Cancel while a test recording or playback runs, and closes the sheet as
// by Cancel when the adapter is removed.
class ISettingsSheet {
public:
    virtual ~ISettingsSheet() = default;
    virtual void EnableOk(bool enable) = 0;
    virtual void EnableCancel(bool enable) = 0;
    virtual bool OkEnabled() const = 0;
    virtual bool CancelEnabled() const = 0;
    // Closes the sheet as its Cancel button does, once the page's handler
    // has returned (the close is posted, never nested in the caller).
    virtual void PressCancel() = 0;
};

class ISettingsPage {
public:
    virtual ~ISettingsPage() = default;
    // The page is shown for the first time: fill the controls from the
    // page's copy of the settings. Called once.
    virtual void OnInitDialog() = 0;
    // The sheet's OK, only for a page that was shown: store the controls,
    // write the page's part of the INI file and publish it to the live
    // settings.
    virtual void OnOK() = 0;
    // The sheet's Cancel (also the forced close), only for a page that was
    // shown: nothing is stored.
    virtual void OnCancel() = 0;
};

// The two outputs that show the recorder's state to others, as the pages
// use them when the adapter goes away.
class ISettingsIndicators {
public:
    virtual ~ISettingsIndicators() = default;
    // True when the light is in use (UseBusylight).
    virtual bool BusylightInUse() const = 0;
    virtual void BlinkBusylight(int code) = 0;
    virtual void StopBusylight() = 0;
    virtual void WriteMonitorStatus(std::string_view text) = 0;
};

}  // namespace km7t
