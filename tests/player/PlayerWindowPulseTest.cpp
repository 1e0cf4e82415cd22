// The playback window on a real sound server (the virtual adapter's, on
// PulseAudio and on PipeWire): opening it makes the adapter's output the
// server's default, its sliders set that sink's volumes at once, and
// leaving it (戻る or the close box) puts the earlier default back. On
// PipeWire WirePlumber saves a default chosen this way as the user's lasting
// preference, so there the saved preference must be the earlier one again.
#include <QTest>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Pactl.h"
#include "PlayerFixture.h"
#include "peripherals/AudioEndpoints.h"

namespace km7t {
namespace {

using namespace std::chrono_literals;
using test::PactlLine;
using test::PactlRuns;
using test::SinkPercent;

std::string DefaultSink() {
    return PactlLine("get-default-sink");
}

// WirePlumber's saved default sink (PipeWire only; empty while none is saved).
std::string SavedDefaultSink() {
    const char* dir = std::getenv("KM7T_VA_DIR");
    std::ifstream in(std::string(dir ? dir : "") + "/state/wireplumber/default-nodes");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("default.configured.audio.sink=")) return line.substr(30);
    return "";
}

template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class PlayerWindowPulseTest : public ::testing::Test {
protected:
    VirtualTime time;
    ScriptedMessageBox boxes;
    test::FakeMediaPlayer player;
    PulseAudioEndpoints endpoints;
    test::RecordingPlayerControl control;
    test::RecordingIndicators indicators;
    SettingValues settings;
    std::unique_ptr<CKM7TPlayerDlg> dialog;

    void SetUp() override {
        // The user's own default: the other sink, at full volume.
        ASSERT_TRUE(PactlRuns("set-default-sink km7t_feed"));
        ASSERT_TRUE(Eventually([] { return DefaultSink() == "km7t_feed"; }));
        ASSERT_TRUE(PactlRuns("set-sink-volume km7t_speaker 100% 100%"));
        settings.RecFileLocalPcFolder = "/srv/recordings";
        settings.PlayVolDevRecv = 40;
        settings.PlayVolDevSend = 70;
    }
    void TearDown() override {
        dialog.reset();
        PactlRuns("set-default-sink km7t_speaker");
    }
    void Open() {
        dialog = std::make_unique<CKM7TPlayerDlg>(CKM7TPlayerDlg::Services{
            player, time.timers, boxes, endpoints, control, indicators, settings, time.clock});
        dialog->Open();
    }
};

TEST_F(PlayerWindowPulseTest, TheAdapterPlaysWhileOpenAndTheEarlierDefaultReturnsAfter) {
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "戻る" : "close box");
        Open();
        EXPECT_EQ(DefaultSink(), "km7t_speaker") << "the adapter's output plays";
        // A slider moved at once acts on the adapter's output, not the earlier default.
        qobject_cast<QSlider*>(dialog->Control(IDC_PLAYER_VOL_SEND))->setValue(60);
        EXPECT_EQ(SinkPercent("km7t_speaker")[1], 60);
        EXPECT_EQ(SinkPercent("km7t_feed"), (std::vector<int>{100, 100}));
        if (back)
            qobject_cast<QAbstractButton*>(dialog->Control(IDC_PLAYER_BACK))->click();
        else
            dialog->close();
        EXPECT_EQ(DefaultSink(), "km7t_feed") << "the earlier default is back";
        if (std::string(std::getenv("KM7T_VA_SERVER")) == "pipewire") {
            EXPECT_TRUE(Eventually([] { return SavedDefaultSink() == "km7t_feed"; }))
                << "WirePlumber keeps " << SavedDefaultSink() << " as the user's default";
        }
        dialog.reset();
    }
}

}  // namespace
}  // namespace km7t
