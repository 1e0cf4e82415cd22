#pragma once
// The settings sheet as the program runs it: both pages over the control
// object, with Qt's message boxes, folder chooser and dialogs. Part of the
// program's assembly (it builds the windows of the dialogs folder).
#include <QWidget>

#include "platform/MessageBoxService.h"
#include "platform/TimerService.h"
#include "shell/RecorderShell.h"

namespace km7t {

// Runs the sheet modally over `parent`; NotCreated without a window.
SettingsOutcome RunSettingsSheet(SettingsOpening& opening, QWidget* parent,
                                 IMessageBoxService& boxes, ITimerService& timers);

}  // namespace km7t
