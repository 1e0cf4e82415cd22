#pragma once
// The recording-file page of the settings sheet, tab "録音ファイル保存情報設定":
// a QWidget for the sheet's QTabWidget. It only shows and forwards;
// RecFilePageLogic decides. Every control carries its id as its object
// name and its label or text as its accessible name.
//
// Thread: the UI thread only.
#include <QWidget>
#include <functional>
#include <map>

#include "dialogs/RecFilePageLogic.h"
#include "dialogs/RecFilePageView.h"
#include "dialogs/SettingsPage.h"
#include "platform/TimerService.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace km7t {

class CKM7TReTransferFileDlg;

class CKM7TPropSetRecFileInfo : public QWidget, public ISettingsPage, public RecFilePageView {
    Q_OBJECT
public:
    // The tab's title.
    static constexpr const char* kTitle = "録音ファイル保存情報設定";

    explicit CKM7TPropSetRecFileInfo(RecFilePageLogic::Parts parts, QWidget* parent = nullptr);
    ~CKM7TPropSetRecFileInfo() override;

    RecFilePageLogic& logic() { return m_logic; }
    // The control with id `id` (1103 is the port's own up-down: 1095), or null.
    QWidget* Control(int id) const;

    // ISettingsPage
    void OnInitDialog() override { m_logic.OnInitDialog(); }
    void OnOK() override { m_logic.OnOK(); }
    void OnCancel() override { m_logic.OnCancel(); }

    // RecFilePageView
    void SetText(int control, std::string_view text) override;
    std::string Text(int control) const override;
    void Enable(int control, bool enabled) override;
    bool IsEnabled(int control) const override;
    void SetCheck(int control, bool checked) override;
    bool Checked(int control) const override;
    void SetCurSel(int control, int index) override;
    int CurSel(int control) const override;
    void SetPort(int port) override;
    int Port() const override;

private:
    template <class W>
    W* As(int id) const;
    void Register(int id, QWidget* widget, const QString& accessibleName);

    std::map<int, QWidget*> m_controls;
    QSpinBox* m_port = nullptr;
    // Last: the logic talks to the widgets above from its constructor on.
    RecFilePageLogic m_logic;
};

// The function RecFilePageLogic::Parts::runReTransferDialog wants: runs the
// re-transfer dialog modally over `parent` with `boxes` and `timers`.
// `script`, when given, runs once the dialog is inside its modal run.
std::function<void(ReTransferRequest)> ReTransferDialogFunction(
    QWidget* parent, IMessageBoxService& boxes, ITimerService& timers,
    std::function<void(CKM7TReTransferFileDlg&)> script = {});

}  // namespace km7t
