#pragma once
// The main window, dialog 102: a record button, a PAUSE button, the status
// line, the remark field, 登録 / 破棄 / 再生, the recording mode and the last
// delivery text. It only shows state and forwards clicks; RecorderShell
// decides.
#include <QDialog>
#include <map>

#include "shell/MainView.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

namespace km7t {

class CQVMKM7TRecorderDlg : public QDialog, public IMainView {
    Q_OBJECT
public:
    explicit CQVMKM7TRecorderDlg(QWidget* parent = nullptr);

    void SetText(int control, std::string_view text) override;
    std::string Text(int control) const override;
    void Enable(int control, bool enabled) override;
    bool IsEnabled(int control) const override;
    void SetIcon(int control, int iconId) override;
    int Icon(int control) const override;
    void RaiseToTop() override;
    void ShowWindow() override;
    void EndDialog(int result) override;

    QWidget* Control(int id) const;

signals:
    // A push button of the dialog was clicked (its control id).
    void commandClicked(int id);
    // The caption's close box or the system menu asked to close.
    void closeRequested();
    void remarkEdited(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* AddButton(int id, const QString& text);
    std::map<int, QWidget*> m_controls;
    std::map<int, int> m_icons;
    bool m_ending = false;
};

}  // namespace km7t
