#pragma once
// The main window, dialog 102: a record button, a PAUSE button, the status
// line, the remark field, 登録 / 破棄 / 再生, the recording mode and the last
// delivery text. It only shows state and forwards clicks; RecorderShell
// decides.
#include <QDialog>
#include <functional>
#include <optional>
#include <map>
#include <utility>
#include <vector>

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
    void RestoreWindow() override;
    int TrackTrayMenu(bool settingsEnabled) override;

    // With a tray, minimising hides the window: only the tray icon remains.
    void SetHideWhenMinimised(bool hide) { m_hideWhenMinimised = hide; }
    // Tests choose the menu entry instead of a person (0: the menu is shown
    // and left).
    void SetMenuChooser(std::function<int(const std::vector<std::pair<int, bool>>&)> chooser) {
        m_menuChooser = std::move(chooser);
    }
    void EndDialog(int result) override;

    QWidget* Control(int id) const;

signals:
    // A push button of the dialog was clicked (its control id).
    void commandClicked(int id);
    // The caption's close box or the system menu asked to close.
    void closeRequested();
    void remarkEdited(const QString& text);
    // The window's own menu was asked for: a right click, the Menu key,
    // Shift+F10 or Ctrl+, (where the desktop has no tray, the recorder
    // offers the tray icon's menu here).
    void menuRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAbstractButton* AddButton(int id, const QString& text);
    std::map<int, QWidget*> m_controls;
    std::map<int, int> m_icons;
    bool m_ending = false;
    bool m_hideWhenMinimised = false;
    std::function<int(const std::vector<std::pair<int, bool>>&)> m_menuChooser;
    // Where the menu asked for shows (global); none: at the mouse pointer.
    std::optional<QPoint> m_menuAt;
};

}  // namespace km7t
