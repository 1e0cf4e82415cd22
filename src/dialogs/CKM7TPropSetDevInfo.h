#pragma once
// The device page of the settings sheet (tab "録音デバイス設定"): a QWidget
// for the sheet's QTabWidget. It only shows state and forwards the
// operator's actions; DevicePageLogic decides. The sheet calls it through
// ISettingsPage.
//
// Every control has its id as objectName ("1056") and its label or text as
// accessible name.
#include <QWidget>
#include <map>
#include <memory>

#include "dialogs/DevicePageLogic.h"
#include "dialogs/DevicePageView.h"
#include "dialogs/SettingsPage.h"

class QGridLayout;
class QGroupBox;
class QSlider;

namespace km7t {

class LevelMeter;

class CKM7TPropSetDevInfo : public QWidget, public DevicePageView, public ISettingsPage {
    Q_OBJECT
public:
    // What the page works with besides itself (its view is the page).
    struct Services {
        ISettingsSheet& sheet;
        ISettingsIndicators& indicators;
        IDevicePageControl& control;
        ICaptureControl& capture;
        ITestPlayer& player;
        ITimerService& timers;
        IMessageBoxService& boxes;
        IFolderChooser& folders;
        // The page's copy of the live settings.
        SettingValues settings;
    };

    explicit CKM7TPropSetDevInfo(const Services& services, QWidget* parent = nullptr);
    ~CKM7TPropSetDevInfo() override;

    DevicePageLogic& logic() { return *m_logic; }
    // True once the adapter was removed while the page was open: the opener
    // ends the recorder after the sheet has closed.
    bool adapterRemoved() const { return m_logic->adapterRemoved(); }
    QWidget* Control(int id) const;

    // ISettingsPage
    void OnInitDialog() override { m_logic->OnInitDialog(); }
    void OnOK() override { m_logic->OnOK(); }
    void OnCancel() override { m_logic->OnCancel(); }

    // DevicePageView
    void SetText(int control, std::string_view text) override;
    std::string Text(int control) const override;
    void Enable(int control, bool enabled) override;
    bool IsEnabled(int control) const override;
    void SetValue(int control, int value) override;
    int Value(int control) const override;
    void Select(int control, int index) override;
    int Selected(int control) const override;
    void SetChecked(int control, bool checked) override;
    bool IsChecked(int control) const override;
    void ShowLevel(int centiDbfs, int onDbfs, int offDbfs) override;

private:
    QGroupBox* BuildDeviceInfo();
    QGroupBox* BuildVolumes();
    QGroupBox* BuildConditions();
    QGroupBox* BuildVoice();
    QGroupBox* BuildExtensions();
    void Register(int id, QWidget* w, const QString& accessibleName);
    void AddVolumeSlider(int id, int textId, const QString& label, QGridLayout* grid, int row);
    void AddCombo(int id, const QString& label, const QStringList& items, QGridLayout* grid,
                  int row);
    void AddSpin(int id, const QString& label, int min, int max, QGridLayout* grid, int row);

    std::map<int, QWidget*> m_controls;
    LevelMeter* m_meter = nullptr;
    // Last: it talks to the widgets above.
    std::unique_ptr<DevicePageLogic> m_logic;
};

}  // namespace km7t
