/*
 * Runs the page's logic against an in-memory page, so tests need neither widgets nor real time.
 * SetUp prepares the folders, the block and the settings; a test may then change the settings
 * before Open builds the logic and initialises it. Until Open has run, logic is null and no
 * handler can be called. What the logic writes lands in the view's maps, where a test also puts
 * the operator's input before it calls a handler.
 */
#pragma once
// The device page's logic over a fake page and the fakes of its
// surroundings, on the virtual clock, with the scripted capture writing its
// files into a temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "DevicePageFakes.h"
#include "PumpMessages.h"
#include "TestSupport.h"
#include "dialogs/DevicePageLogic.h"
#include "fakes/FakeCapture.h"
#include "platform/VirtualTime.h"

namespace km7t::test {

class FakePageView final : public DevicePageView {
public:
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    std::map<int, int> values;
    std::map<int, int> selected;
    std::map<int, bool> checked;
    // The tests expect zero or negative levels, so a 1 still standing shows that ShowLevel was not
    // called.
    int level = 1, on = 1, off = 1;

    void SetText(int c, std::string_view t) override { texts[c] = std::string(t); }
    std::string Text(int c) const override { return Get(texts, c); }
    void Enable(int c, bool e) override { enabled[c] = e; }
    // A control counts as enabled until Enable has named it, so a true result alone doesn't prove
    // that the logic enabled it.
    bool IsEnabled(int c) const override { return !enabled.contains(c) || enabled.at(c); }
    void SetValue(int c, int v) override { values[c] = v; }
    int Value(int c) const override { return Get(values, c); }
    void Select(int c, int i) override { selected[c] = i; }
    int Selected(int c) const override { return Get(selected, c); }
    void SetChecked(int c, bool b) override { checked[c] = b; }
    bool IsChecked(int c) const override { return Get(checked, c); }
    void ShowLevel(int centi, int onDb, int offDb) override {
        level = centi;
        on = onDb;
        off = offDb;
    }

private:
    template <class M>
    static typename M::mapped_type Get(const M& m, int c) {
        // An id that was never set reads as "", 0 or false, and the lookup adds no entry to the
        // map.
        const auto it = m.find(c);
        return it == m.end() ? typename M::mapped_type{} : it->second;
    }
};

class DevicePage : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "rectmp");
        control.testFolder = dir.path();
        PumpMessages();
        StoreWord(control.block->RecFormat, 1);
        StoreWord(control.block->RecMode, 0);
        // A recognisable earlier owner: opening puts the page's own window here, and the tests
        // check that closing brings 0x1234 back.
        StoreWord(control.block->hWinReturn, 0x1234);
        // Three different volumes, so that a mix-up of the sliders shows in the values.
        settings.RecVolMaster = 40;
        settings.RecVolRecv = 50;
        settings.RecVolSend = 60;
        settings.RecFormat = 1;
    }

    DevicePageLogic& Open() {
        logic = std::make_unique<DevicePageLogic>(
            DevicePageLogic::Parts{view, sheet, indicators, control, capture, player, time.timers,
                                   boxes, folders, settings});
        logic->OnInitDialog();
        return *logic;
    }

    // A test recording that runs, stopped after `length` on the clock.
    void Record(std::chrono::milliseconds length = std::chrono::seconds(4)) {
        logic->OnTestRecordButton();
        // The default of 4 s lies beyond the 3.05 s after which the GUI test finds the record
        // button enabled again, so the second press is one an operator could make.
        time.Advance(length);
        logic->OnTestRecordButton();
    }

    std::int32_t BlockRecFormat() const { return LoadWord(control.block->RecFormat); }

    VirtualTime time;
    TempDir dir;
    FakePageView view;
    FakeSheet sheet;
    FakeIndicators indicators;
    FakePageControl control;
    // Its initialiser uses time, control and dir, so it has to be declared after all three.
    FakeCapture capture{time.timers, control.block.get(), dir / "rectmp"};
    FakePlayer player;
    ScriptedMessageBox boxes;
    FakeFolders folders;
    SettingValues settings;
    // Declared last and so destroyed first, while the fakes it was given still exist.
    std::unique_ptr<DevicePageLogic> logic;
};

}  // namespace km7t::test
