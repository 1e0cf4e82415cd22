#pragma once
// The server folder dialog ("Dialog"): the server's current folder (1080,
// disabled), the folder's entries (1081, folders as "[D]name"), OK and
// キャンセル. It only shows and forwards; FtpDirDialogLogic decides.
//
// Thread: the UI thread only.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/FtpDirDialogLogic.h"
#include "dialogs/FtpDirView.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace km7t {

class CKM7TFtpDirDlg : public QDialog, public FtpDirView {
    Q_OBJECT
public:
    explicit CKM7TFtpDirDlg(IFtpFolderBrowser& browser, QWidget* parent = nullptr);
    ~CKM7TFtpDirDlg() override;

    // Fills the dialog (the server's folder and its entries).
    void Open();
    // Open, then a modal run; the folder chosen with OK, nothing on cancel.
    std::optional<std::string> RunModal();

    FtpDirDialogLogic& logic() { return m_logic; }
    // The control with id `id` (1, 2, 1080, 1081), or null.
    QWidget* Control(int id) const;

    // FtpDirView
    void SetText(int control, std::string_view text) override;
    std::string Text(int control) const override;
    void ResetContent(int control) override;
    void AddString(int control, std::string_view text) override;
    void EndDialog(int result) override;

    // Esc and the window's close button cancel through the logic.
    void reject() override;

private:
    FtpDirDialogLogic m_logic;
    QLineEdit* m_folder = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The function CKM7TFtpClient::Parts::showFolderDialog wants: shows the
// dialog modally over `parent`. `script`, when given, runs once the dialog
// is open and inside its modal run, so tests can drive the real dialog.
std::function<std::optional<std::string>(IFtpFolderBrowser&)> FtpFolderDialogFunction(
    QWidget* parent, std::function<void(CKM7TFtpDirDlg&)> script = {});

}  // namespace km7t
