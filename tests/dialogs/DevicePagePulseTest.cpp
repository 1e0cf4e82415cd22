// The device page's test recording and test playback on the virtual
// adapter's private sound server: the control object on its real
// collaborators (the device lists, the wave-in and wave-out layers on
// libpulse, KM7TLib), its capture engine on a real capture thread and a real
// playback run. What the adapter's speaker played is recorded on its monitor.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "../audio/SpeakerMonitor.h"
#include "DevicePageFixture.h"
#include "VirtualAdapter.h"
#include "audio/CKM7Tcontrol.h"
#include "audio/EngineCaptureControl.h"
#include "audio/Km7tLibrary.h"
#include "platform/PulseWaveIn.h"
#include "platform/PulseWaveOut.h"
#include "platform/SoundDevices.h"
#include "settings/WavHeader.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

std::uint16_t U16At(const std::string& bytes, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// The receive line KM7TLib shows on the server ("0", "1").
std::string RecvLine() {
    const std::string command = std::string("'") + std::getenv("KM7T_VIRTUAL_ADAPTER") +
                                "' recv-line '" + std::getenv("KM7T_VA_DIR") + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[64];
        while (std::fgets(chunk, sizeof chunk, p)) out += chunk;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class DevicePagePulseTest : public ::testing::Test {
protected:
    test::TempDir dir;
    FolderPaths paths{dir.path(),   dir / "QVMKM7TRecorderEx.ini", dir / "log",
                      dir / "KM7T", dir / "KM7T" / "rectmp",       dir / "KM7T" / "monitor"};
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedMessageBox boxes;
    Km7tLibrary library;
    PulseSoundDevices devices;
    DataProtector protector{dir / "key" / "protect.key"};
    PulseWaveIn waveIn;
    PulseWaveOut waveOut;
    std::string blockName = "/km7t-devpage-test-" + std::to_string(::getpid());
    std::unique_ptr<CKM7Tcontrol> control;
    std::unique_ptr<ControlDevicePage> pageControl;
    std::unique_ptr<EngineCaptureControl> capture;
    std::unique_ptr<EngineTestPlayer> player;
    VirtualTime time;  // the page's timers, moved along with the real time
    test::FakePageView view;
    test::FakeSheet sheet;
    test::FakeIndicators indicators;
    test::FakeFolders folders;
    std::unique_ptr<DevicePageLogic> page;
    test::MonitorRecorder speaker;

    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
        std::filesystem::create_directories(paths.tempDir);
        control = std::make_unique<CKM7Tcontrol>(
            CKM7Tcontrol::Parts{paths, clock, sleeper, boxes, library, devices, protector, &waveIn,
                                blockName.c_str(), &waveOut});
        ASSERT_EQ(control->OpenLog(), 0);
        SettingsRecord* block = control->AttachBlock();
        ASSERT_NE(block, nullptr);
        SettingValues values = DefaultSettings(dir.path());
        values.SerialNumber = "00123";
        values.DeviceName = "KM-7T_00123";
        values.RecFormat = 1;  // μ-law for the recorder's own recordings
        values.RecMode = 0;    // and their trailing silence cut
        control->PublishSettings(1, values, kAllParts);
        SetBlockText(block->szTempFolder, paths.tempDir.string());
        char serial[64] = "00123";
        ASSERT_EQ(library.Init(CurrentThreadId(), WM_KM7T_DEVICE_EVENT, "KM-7T_00123", serial), 0);
        ASSERT_EQ(std::system("pactl set-source-volume km7t_mic 100% >/dev/null"), 0);

        pageControl = std::make_unique<ControlDevicePage>(*control);
        capture = std::make_unique<EngineCaptureControl>(control->capture());
        player = std::make_unique<EngineTestPlayer>(*control, boxes);
        page = std::make_unique<DevicePageLogic>(
            DevicePageLogic::Parts{view, sheet, indicators, *pageControl, *capture, *player,
                                   time.timers, boxes, folders, values});
        page->OnInitDialog();
        ASSERT_TRUE(speaker.Start("km7t_speaker.monitor"));
    }
    void TearDown() override {
        page.reset();  // ends any test run, bounded
        player.reset();
        library.UnInit();
        control.reset();
        ::shm_unlink(blockName.c_str());
    }
    // Moves the page's clock along while real time passes, until `done`.
    bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return WaitFor(
            [&] {
                test::PumpMessages();
                time.Advance(10ms);
                return done();
            },
            limit);
    }
};

// A test recording is PCM although the recorder records μ-law, and keeps the
// call's trailing silence although the recorder's mode cuts it; played back,
// it reaches the adapter's speaker with the receive line on the playback
// side, and the line goes back to the telephone at the end.
TEST_F(DevicePagePulseTest, TestRecordingIsUncutPcmAndPlaysOnTheSpeaker) {
    SettingsRecord& block = *control->block();
    page->OnTestRecordButton();
    ASSERT_TRUE(Until([&] { return page->testRecordState() == 2; })) << "the capture never ran";
    EXPECT_EQ(LoadWord(block.RecFormat), 0);
    // A call with 2 s of silence at its end, then 3 s more of the silent line.
    ASSERT_EQ(test::VirtualAdapter("feed", "'This is a test recording.' >/dev/null"), 0);
    ASSERT_TRUE(Until([&] { return view.IsEnabled(IDC_DEV_TEST_RECORD); }));
    ASSERT_TRUE(Until([&] { return capture->RecordedDataLength() >= 32000u * 7; }, 10s));
    page->OnTestRecordButton();
    ASSERT_EQ(page->testRecordState(), 0);
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_EQ(LoadWord(block.RecFormat), 1);
    EXPECT_EQ(LoadWord(block.RecMode), 0);

    EXPECT_EQ(page->testFile(), (paths.workDir / kTestFileName).string());
    EXPECT_TRUE(std::filesystem::is_empty(paths.tempDir)) << "nothing waits for delivery";
    const std::string bytes = test::ReadBytes(page->testFile());
    ASSERT_GT(bytes.size(), kWavHeaderSize);
    EXPECT_EQ(U16At(bytes, 20), 1) << "PCM";
    EXPECT_EQ(U16At(bytes, 34), 16);
    EXPECT_EQ(bytes.size() - kWavHeaderSize, capture->RecordedDataLength()) << "nothing cut";
    // The silent end of the line is in the file.
    const std::string tail = bytes.substr(bytes.size() - 32000);
    EXPECT_EQ(tail.find_first_not_of('\0'), std::string::npos);

    const std::size_t from = speaker.bytes() / test::kFrame;
    page->OnTestPlayButton();
    ASSERT_TRUE(page->testPlaying()) << boxes.texts().size();
    EXPECT_EQ(RecvLine(), "1");
    std::optional<std::size_t> heard;
    ASSERT_TRUE(Until([&] { return (heard = test::FirstSound(speaker.data(), from)).has_value(); }))
        << "the speaker played nothing of the test recording";
    EXPECT_FALSE(sheet.ok || sheet.cancel);
    ASSERT_TRUE(Until([&] { return !page->testPlaying(); }, 20s)) << "the run's end never came";
    EXPECT_EQ(RecvLine(), "0");
    EXPECT_TRUE(sheet.ok && sheet.cancel);
    EXPECT_TRUE(view.IsEnabled(IDC_DEV_TEST_PLAY));
}

}  // namespace
}  // namespace km7t
