#include "shell/SettingsSheetRun.h"

#include "dialogs/CKM7TFtpDirDlg.h"
#include "dialogs/CKM7TPropSetRecFileInfo.h"
#include "dialogs/CKM7TPropSheetSetting.h"
#include "dialogs/QtFolderChooser.h"

namespace km7t {

SettingsOutcome RunSettingsSheet(SettingsOpening& opening, QWidget* parent,
                                 IMessageBoxService& boxes, ITimerService& timers) {
    if (!parent) return SettingsOutcome::NotCreated;
    CKM7Tcontrol& control = opening.control;
    ControlSettingsStore<CKM7Tcontrol> store(control);
    // Both pages work on one copy: each publishes the whole set with its
    // part, so separate copies would undo each other in the live settings.
    SettingValues& values = opening.settings;
    QtFolderChooser folders(parent);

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
        {{fileWidget, QString::fromUtf8(CKM7TPropSetRecFileInfo::kTitle), fileWidget}}, parent);
    const int result = sheet.RunModal();
    return result == IDOK ? SettingsOutcome::Ok : SettingsOutcome::Cancelled;
}

}  // namespace km7t
