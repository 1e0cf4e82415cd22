#include "shell/SettingsSheetRun.h"

#include "audio/EngineCaptureControl.h"
#include "dialogs/CKM7TFtpDirDlg.h"
#include "dialogs/CKM7TPropSetDevInfo.h"
#include "dialogs/CKM7TPropSetRecFileInfo.h"
#include "dialogs/CKM7TPropSheetSetting.h"
#include "dialogs/QtFolderChooser.h"

namespace km7t {

namespace {

// The sheet the pages are given before it exists: the pages are made first,
// then the sheet over them.
class LaterSheet final : public ISettingsSheet {
public:
    void Bind(ISettingsSheet& sheet) { m_sheet = &sheet; }
    void EnableOk(bool enable) override {
        if (m_sheet) m_sheet->EnableOk(enable);
    }
    void EnableCancel(bool enable) override {
        if (m_sheet) m_sheet->EnableCancel(enable);
    }
    bool OkEnabled() const override { return m_sheet && m_sheet->OkEnabled(); }
    bool CancelEnabled() const override { return m_sheet && m_sheet->CancelEnabled(); }
    void PressCancel() override {
        if (m_sheet) m_sheet->PressCancel();
    }

private:
    ISettingsSheet* m_sheet = nullptr;
};

// The light and the monitor file as the device page uses them.
class PageIndicators final : public ISettingsIndicators {
public:
    PageIndicators(IStatusIndicators& indicators, const CKM7Tcontrol& control)
        : m_indicators(indicators), m_control(control) {}
    bool BusylightInUse() const override {
        return m_control.block() && LoadWord(m_control.block()->UseBusylight) != 0;
    }
    void BlinkBusylight(int code) override { m_indicators.BlinkBusylight(code); }
    void StopBusylight() override { m_indicators.StopBusylight(); }
    void WriteMonitorStatus(std::string_view text) override {
        m_indicators.WriteMonitorStatus(text);
    }

private:
    IStatusIndicators& m_indicators;
    const CKM7Tcontrol& m_control;
};

}  // namespace

SettingsOutcome RunSettingsSheet(SettingsOpening& opening, QWidget* parent,
                                 IMessageBoxService& boxes, ITimerService& timers) {
    if (!parent) return SettingsOutcome::NotCreated;
    CKM7Tcontrol& control = opening.control;
    ControlSettingsStore<CKM7Tcontrol> store(control);
    // Both pages work on one copy: each publishes the whole set with its
    // part, so separate copies would undo each other in the live settings.
    SettingValues& values = opening.settings;
    QtFolderChooser folders(parent);

    LaterSheet later;
    PageIndicators indicators(opening.indicators, control);
    ControlDevicePage devicePageControl(control);
    EngineCaptureControl capture(control.capture());
    EngineTestPlayer player(control, boxes);
    auto* deviceWidget = new CKM7TPropSetDevInfo(CKM7TPropSetDevInfo::Services{
        later, indicators, devicePageControl, capture, player, timers, boxes, folders, values});

    auto* fileWidget = new CKM7TPropSetRecFileInfo(RecFilePageLogic::Parts{
        control,
        store,
        values,
        control.settings().FtpTimeOut,
        control.paths().tempDir,
        boxes,
        folders,
        FtpFolderDialogFunction(parent),
        ReTransferDialogFunction(parent, boxes, timers),
        opening.filesInUse,
        opening.reTransferChanged,
    });
    CKM7TPropSheetSetting sheet(
        {{deviceWidget, QStringLiteral("録音デバイス設定"), deviceWidget},
         {fileWidget, QString::fromUtf8(CKM7TPropSetRecFileInfo::kTitle), fileWidget}},
        parent);
    later.Bind(sheet.sheet());
    const int result = sheet.RunModal();
    if (deviceWidget->adapterRemoved()) return SettingsOutcome::AdapterRemoved;
    return result == IDOK ? SettingsOutcome::Ok : SettingsOutcome::Cancelled;
}

}  // namespace km7t
