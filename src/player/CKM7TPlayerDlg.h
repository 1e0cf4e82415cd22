#pragma once
// The playback window, dialog 134 "再生画面": the search area in its upper
// half, the file, output, position and play buttons, and the three volume
// sliders. It only shows state and forwards the operator's actions;
// PlayerWindowLogic decides, the given media player plays.
#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/PlayerView.h"
#include "player/PlayerWindowLogic.h"
#include "player/RecFileListModel.h"

class QComboBox;
class QGridLayout;
class QSlider;
class QTableView;

namespace km7t {

class CKM7TPlayerDlg : public QDialog, public IPlayerView, public ISearchArea {
    Q_OBJECT
public:
    // What the window works with besides itself; the view and the search
    // area are the dialog.
    struct Services {
        IMediaPlayer& player;
        ITimerService& timers;
        IMessageBoxService& boxes;
        IAudioEndpoints& endpoints;
        IPlayerControl& control;
        IPlayerIndicators& indicators;
        SettingValues settings;
        // Today's date for the search's range.
        const IClock& clock;
    };

    explicit CKM7TPlayerDlg(const Services& services, QWidget* parent = nullptr);
    ~CKM7TPlayerDlg() override;

    // Initialises the window and runs it modally; kPlayerResultOk or
    // kPlayerResultCancel.
    int RunModal();
    // Initialises the window and shows it without a modal run (tests).
    void Open();

    PlayerWindowLogic& logic() { return *m_logic; }
    QWidget* Control(int id) const;
    // Tests answer the file chooser instead of a person.
    void SetFileChooser(std::function<std::optional<std::string>(const std::string&)> chooser) {
        m_chooser = std::move(chooser);
    }

    // IPlayerView
    void SetText(int control, std::string_view text) override;
    std::string Text(int control) const override;
    void Enable(int control, bool enabled) override;
    bool IsEnabled(int control) const override;
    void SetSliderValue(int control, int value) override;
    int SliderValue(int control) const override;
    bool AddDevice(std::string_view name) override;
    void SelectDevice(int index) override;
    int SelectedDevice() const override;
    void Repaint() override;
    void RaiseTopmost() override;
    std::optional<std::string> ChooseFile(const std::string& folder) override;
    void EndDialog(int result) override;

    // ISearchArea
    void EnableSearchArea(bool enabled) override;
    void ShowSearchFields(const SearchFields& fields) override;
    SearchFields EnteredSearchFields() const override;
    void BeginListing() override;
    void EndListing() override;
    void BeginSort() override;
    void EndSort(int column, const std::vector<std::uint32_t>& order) override;

signals:
    // The result list shows a new listing of the search.
    void searchListed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* BuildSearchArea();
    // The result list over the logic's search, and the area's buttons.
    void ConnectSearchArea();
    QWidget* BuildPlaybackArea();
    QWidget* BuildVolumeArea();
    void Register(int id, QWidget* w, const QString& accessibleName);
    QSlider* AddVolumeSlider(int id, int textId, const QString& label, QGridLayout* grid,
                             int row);

    std::map<int, QWidget*> m_controls;
    QWidget* m_searchArea = nullptr;
    QComboBox* m_devices = nullptr;
    QSlider* m_position = nullptr;
    bool m_ending = false;
    QTableView* m_results = nullptr;
    std::function<std::optional<std::string>(const std::string&)> m_chooser;
    // Last: it talks to the widgets above.
    std::unique_ptr<PlayerWindowLogic> m_logic;
    // Over the logic's search: it goes first.
    std::unique_ptr<RecFileListModel> m_resultModel;
};

}  // namespace km7t
