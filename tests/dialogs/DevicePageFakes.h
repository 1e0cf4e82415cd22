/*
 * Test doubles that note what the page's logic asks of them in public fields, so a test sets the
 * answers before a call and reads the effects after it. Results are fixed or scripted, and nothing
 * here waits. The one signal these classes send back themselves is the message posted by Finish,
 * which needs a pump of the message queue to reach the page. The shared block belongs to the
 * control fake, so anything that keeps its raw pointer depends on that fake staying alive.
 */
#pragma once
// What the device page reaches outside itself, as fakes: the sheet's
// buttons, the light and monitor, the control object (log, library, line,
// shared block, settings store), the test player and the folder chooser.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/DevicePageSurroundings.h"
#include "dialogs/IFolderChooser.h"
#include "dialogs/SettingsPage.h"
#include "fakes/FakeDevices.h"
#include "platform/Messages.h"
#include "platform/RecorderMessages.h"

namespace km7t::test {

class FakeSheet final : public ISettingsSheet {
public:
    bool ok = true;
    bool cancel = true;
    int cancelPresses = 0;
    void EnableOk(bool enable) override { ok = enable; }
    void EnableCancel(bool enable) override { cancel = enable; }
    bool OkEnabled() const override { return ok; }
    bool CancelEnabled() const override { return cancel; }
    // Only counts the press and passes nothing on to the page, so a test that wants the page
    // closed calls OnCancel itself.
    void PressCancel() override { ++cancelPresses; }
};

class FakeIndicators final : public ISettingsIndicators {
public:
    bool inUse = true;
    // Light and monitor share one list, so their order relative to each other can be checked, as
    // in "Blink 3" followed by "Stop".
    std::vector<std::string> calls;
    bool BusylightInUse() const override { return inUse; }
    void BlinkBusylight(int code) override { calls.push_back("Blink " + std::to_string(code)); }
    void StopBusylight() override { calls.push_back("Stop"); }
    void WriteMonitorStatus(std::string_view text) override {
        calls.push_back("Monitor " + std::string(text));
    }
};

class FakePageControl final : public IDevicePageControl {
public:
    // The block exists as soon as the object does, which lets a fixture pass block.get() to its
    // capture in a member initialiser.
    FakePageControl() : block(std::make_unique<SettingsRecord>()) {}
    ScriptedLibrary library;
    std::unique_ptr<SettingsRecord> block;
    std::vector<std::pair<std::string, std::int32_t>> log;
    std::vector<int> lines;  // receive-line switches, in order
    std::vector<SettingValues> saved;

    void WriteLog(std::string_view text, std::int32_t number) override {
        log.emplace_back(std::string(text), number);
    }
    IDeviceLibrary& Library() override { return library; }
    int SwitchRecvLine(int line) override {
        lines.push_back(line);
        return 0;
    }
    SettingsRecord* Block() override { return block.get(); }
    // Stores a copy per call: an empty list proves that nothing was saved, and later edits of the
    // values don't reach it.
    void SaveDevicePart(SettingValues& values) override { saved.push_back(values); }
    std::filesystem::path testFolder;
    std::filesystem::path TestFileFolder() override { return testFolder; }

    bool Logged(std::string_view text, std::int32_t number = 0) const {
        for (const auto& [t, n] : log)
            if (t == text && n == number) return true;
        return false;
    }
};

// A play thread that ends when told to: Finish posts the run's end to the
// window, as PlaybackRun does.
class FakePlayer final : public ITestPlayer {
public:
    int startResult = 0;
    std::vector<std::string> started;
    HWND window = 0;
    int stopRequests = 0;
    int released = 0;
    int Start(const std::string& path, HWND w) override {
        // A refused start leaves no trace: started and window keep what they held before.
        if (startResult != 0) return startResult;
        started.push_back(path);
        window = w;
        return 0;
    }
    void RequestStop() override { ++stopRequests; }
    // Returns at once whatever the timeout, as if the run had already ended.
    bool WaitAndRelease(std::chrono::milliseconds) override {
        ++released;
        return true;
    }
    // Needs an earlier Start that succeeded, since that is where window is set.
    void Finish() { PostMessage(window, WM_KM7T_EVENT, 0, CMD_PlayerFinishedCMD); }
};

class FakeFolders final : public IFolderChooser {
public:
    // Left empty, it stands for a chooser that was cancelled.
    std::optional<std::string> answer;
    std::vector<std::pair<std::string, std::string>> asked;  // title, selected
    std::optional<std::string> ChooseFolder(std::string_view title,
                                            std::string_view selected) override {
        asked.emplace_back(std::string(title), std::string(selected));
        return answer;
    }
};

}  // namespace km7t::test
