/*
 * Runs the page logic against recording doubles and a settings file in a temporary folder, so a
 * test can look at both ends of what the page does. Parts() ties the logic to the fixture's own
 * members: a test prepares settings, files in use and dialog functions, drives the page, then
 * reads settings, boxes, log and run changes back from the same members. Saved settings travel
 * from the page through the store to the control double, which passes them to the INI store or
 * records them as published. Members are built in declaration order, and later ones refer to
 * earlier ones.
 */
#pragma once
// The recording-file page's logic in a test: a fake page, a real INI file
// written through the real IniStore, scripted message boxes and folder
// chooser, and a temporary folder of real files.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "fakes/FakeFolderChooser.h"
#include "dialogs/RecFilePageLogic.h"
#include "platform/DataProtection.h"
#include "settings/IniSettings.h"

namespace km7t::test {

// Keeps control state by id. A control the logic never wrote reads as empty, disabled, unchecked
// or -1, so an expected "disabled" also holds for a control nobody touched.
class FakeRecFilePage final : public RecFilePageView {
public:
    void SetText(int control, std::string_view text) override { texts[control] = text; }
    std::string Text(int control) const override {
        const auto it = texts.find(control);
        return it == texts.end() ? std::string() : it->second;
    }
    void Enable(int control, bool enabled) override { enabledState[control] = enabled; }
    bool IsEnabled(int control) const override {
        const auto it = enabledState.find(control);
        return it != enabledState.end() && it->second;
    }
    void SetCheck(int control, bool checked) override { checks[control] = checked; }
    bool Checked(int control) const override {
        const auto it = checks.find(control);
        return it != checks.end() && it->second;
    }
    // Both drop-downs of the page hold three lines.
    void SetCurSel(int control, int index) override {
        // An index outside the three lines clears the selection: 2 stays 2, while 3 becomes -1.
        selection[control] = index >= 0 && index < 3 ? index : -1;
    }
    int CurSel(int control) const override {
        const auto it = selection.find(control);
        return it == selection.end() ? -1 : it->second;
    }
    void SetPort(int value) override { port = value; }
    int Port() const override { return port; }

    std::map<int, std::string> texts;
    std::map<int, bool> enabledState;
    std::map<int, bool> checks;
    std::map<int, int> selection;
    int port = 0;
};

// Stands for the control object: the INI file through the real store,
// publishing recorded. The page reaches it as the program does, through
// ControlSettingsStore.
struct ControlDouble {
    struct Published {
        int direction;
        int part;
        SettingValues values;
    };
    IniStore& ini;
    std::vector<Published> published;

    void IniSettings(int write, SettingValues& values, int part) {
        ini.IniSettings(write, values, part);
    }
    void PublishSettings(int direction, SettingValues& values, int part) {
        // Stores a copy, so changes the page makes to its settings afterwards do not alter what
        // was recorded.
        published.push_back({direction, part, values});
    }
};

class RecFilePageFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path iniFile = dir / "QVMKM7TRecorderEx.ini";
    std::filesystem::path temp = dir / "rectmp";
    DataProtector protector{dir / "key" / "protect.key"};
    MemoryLogSink log;
    // Kept apart from the page's log, so a test can compare that log line by line without the
    // store's messages in it.
    MemoryLogSink iniLog;
    IniStore ini{iniFile, DefaultSettings(dir.path()), protector, iniLog};
    ControlDouble control{ini, {}};
    ControlSettingsStore<ControlDouble> store{control};
    ScriptedMessageBox boxes;
    FakeFolderChooser folders;
    SettingValues settings = DefaultSettings(dir.path());
    // May be set after the page is built, since Parts() looks it up at the call; left empty, the
    // page gets no folder back.
    std::function<std::optional<std::string>(IFtpFolderBrowser&)> ftpFolderDialog;
    std::function<void(ReTransferRequest)> reTransferDialog;
    FilesInUse inUse;
    std::vector<std::pair<bool, bool>> runChanges;

    // An override must call this too, or the folder given to the page as tempFolder does not
    // exist.
    void SetUp() override { std::filesystem::create_directories(temp); }

    // `shownBy`: another message-box service than the scripted one.
    RecFilePageLogic::Parts Parts(IMessageBoxService* shownBy = nullptr) {
        return RecFilePageLogic::Parts{
            .log = log,
            .store = store,
            .settings = settings,
            .ftpTimeOut = 3,
            .tempFolder = temp,
            .boxes = shownBy ? *shownBy : boxes,
            .folders = folders,
            .showFtpFolderDialog =
                [this](IFtpFolderBrowser& b) {
                    return ftpFolderDialog ? ftpFolderDialog(b) : std::nullopt;
                },
            .runReTransferDialog =
                [this](ReTransferRequest r) {
                    if (reTransferDialog) reTransferDialog(std::move(r));
                },
            .filesInUse = [this] { return inUse; },
            .reTransferChanged = [this](bool running,
                                        bool delivered) { runChanges.emplace_back(running, delivered); },
        };
    }
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const auto& [text, number] : log.lines()) texts.push_back(text);
        return texts;
    }
};

}  // namespace km7t::test
