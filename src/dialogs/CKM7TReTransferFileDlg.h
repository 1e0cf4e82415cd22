#pragma once
// The re-transfer dialog, dialog 153 "再転送": the run's state (1115), a list
// with one line per status of an entry (1117), OK and キャンセル. It only
// shows and forwards; ReTransferDialogLogic decides.
#include <QDialog>
#include <map>
#include <memory>

#include "dialogs/ReTransferDialogLogic.h"
#include "dialogs/ReTransferView.h"

class QLineEdit;
class QListWidget;

namespace km7t {

class CKM7TReTransferFileDlg : public QDialog, public ReTransferView {
    Q_OBJECT
public:
    // The list scrolls sideways over at least this width.
    static constexpr int kListExtent = 550;

    // The dialog is the logic's view.
    explicit CKM7TReTransferFileDlg(ReTransferDialogLogic::Parts parts, QWidget* parent = nullptr);
    ~CKM7TReTransferFileDlg() override;

    // Initialises the window and runs it modally; IDOK once closed.
    int RunModal();
    // Initialises the window and shows it without a modal run (tests).
    void Open();

    ReTransferDialogLogic& logic() { return *m_logic; }
    QWidget* Control(int id) const;
    // The list's lines, in order.
    QStringList Lines() const;

    // ReTransferView
    void SetStatus(std::string_view text) override;
    void AddLine(std::string_view line) override;
    void Enable(int control, bool enabled) override;
    void EndDialog(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Register(int id, QWidget* w, const QString& accessibleName);

    std::map<int, QWidget*> m_controls;
    QLineEdit* m_status = nullptr;
    QListWidget* m_list = nullptr;
    bool m_ending = false;
    // Last: it talks to the widgets above.
    std::unique_ptr<ReTransferDialogLogic> m_logic;
};

}  // namespace km7t
