// The playback window on the offscreen platform: what it takes over when it
// opens, the play state machine through a whole sequence on the virtual
// clock, the name test of a file to load, a player without media, the
// volume sliders and the output combo, and the controls' accessible names.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "PlayerFixture.h"

namespace km7t {
namespace {

using test::PlayerFixture;

class PlayerWindowTest : public PlayerFixture {
protected:
    // Play state, caption of 1107, enabled: 1107, 1108, 1109, 1110.
    void ExpectControls(int state, const char* caption, bool play, bool stop, bool ff, bool slider,
                        const char* where) {
        // The same checks run after many steps, so a failure needs the name of the step to be
        // found.
        SCOPED_TRACE(where);
        EXPECT_EQ(logic().playState(), state);
        EXPECT_EQ(Caption(IDC_PLAYER_PLAY), caption);
        // The expected pattern by state: nothing is enabled without a file, Play alone once a file
        // is loaded, all four while playing, paused or in fast forward, and all but Stop when
        // stopped.
        EXPECT_EQ(W(IDC_PLAYER_PLAY)->isEnabled(), play);
        EXPECT_EQ(W(IDC_PLAYER_STOP)->isEnabled(), stop);
        EXPECT_EQ(W(IDC_PLAYER_FF)->isEnabled(), ff);
        EXPECT_EQ(W(IDC_PLAYER_POSITION)->isEnabled(), slider);
    }
    std::string Field() const {
        return qobject_cast<QLineEdit*>(W(IDC_PLAYER_FILE))->text().toStdString();
    }
    std::string Label(int id) const {
        return qobject_cast<QLabel*>(W(id))->text().toStdString();
    }
};

TEST_F(PlayerWindowTest, OpeningTakesTheAdapterOutputTheLineAndTheLight) {
    Open();
    // Ends the test here if nothing was logged, as front() on an empty vector is undefined.
    ASSERT_FALSE(control.log.empty());
    char first[64];
    // The handle is known only at run time, so the expected line is built from it, as hexadecimal
    // padded to eight digits: a handle of 0x1a would give 0000001a.
    std::snprintf(first, sizeof first, "再生画面 m_hWndPlay = %08x | 0",
                  static_cast<unsigned>(logic().hwnd()));
    EXPECT_EQ(control.log.front(), first);
    EXPECT_EQ(Field(), "/srv/recordings");
    auto* combo = qobject_cast<QComboBox*>(W(IDC_PLAYER_DEVICE));
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Built-in Audio");
    EXPECT_EQ(combo->currentIndex(), 1) << "the adapter's output";
    EXPECT_EQ(endpoints.defaultSink, "km7t_speaker");
    EXPECT_EQ(player.output, "km7t_speaker") << "the media player plays there too";
    // The sliders below show 40 and 70 from the settings while the output itself still stands at
    // 25 percent; it changes only once a slider is moved.
    EXPECT_EQ(endpoints.volumesSet, 0) << "the volumes stay as they are at the opening";
    EXPECT_EQ(control.lines, std::vector<int>{1});
    EXPECT_EQ(indicators.calls, std::vector<std::string>{"Blink 3"});
    // The master opens at the receive value.
    EXPECT_EQ(Slider(IDC_PLAYER_VOL_RECV)->value(), 40);
    EXPECT_EQ(Slider(IDC_PLAYER_VOL_SEND)->value(), 70);
    EXPECT_EQ(Slider(IDC_PLAYER_VOL_MASTER)->value(), 40);
    EXPECT_EQ(Label(IDC_PLAYER_VOL_RECV_TEXT), "40");
    EXPECT_EQ(Label(IDC_PLAYER_VOL_SEND_TEXT), "70");
    EXPECT_EQ(Label(IDC_PLAYER_VOL_MASTER_TEXT), "40");
    // The position slider counts thousandths of the file's duration, so its range is the same for
    // a short and a long file.
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->maximum(), 1000);
    ExpectControls(kNoFile, "Play", false, false, false, false, "no file yet");
    EXPECT_EQ(searchInits, 1);
    EXPECT_TRUE(W(1078)->isEnabled());
}

TEST_F(PlayerWindowTest, RecordingsOnTheFtpServerLeaveTheSearchAreaOff) {
    // Set before Open(), because the opening decides whether the folder is listed.
    settings.SaveLocation = 1;
    Open();
    EXPECT_EQ(searchInits, 0);
    EXPECT_FALSE(W(1078)->isEnabled());
    EXPECT_FALSE(W(1076)->isEnabled());
}

TEST_F(PlayerWindowTest, WithoutTheAdapterTheDefaultOutputStaysAsItWas) {
    // Takes away km7t_speaker, the last entry of the table, so the built-in output is the only one
    // left to select.
    endpoints.sinks.pop_back();
    Open();
    EXPECT_EQ(endpoints.defaultSink, "alsa_output.pci");
    EXPECT_EQ(qobject_cast<QComboBox*>(W(IDC_PLAYER_DEVICE))->currentIndex(), 0);
}

// Each step starts from the state the step before it left, so the order cannot be changed freely;
// the log comparison at the end covers the whole run.
TEST_F(PlayerWindowTest, PlayPauseFastForwardStopEndAndDrag) {
    Open();
    // With ten seconds, one second of playback is 100 steps of the position slider.
    player.duration = 10.0;
    logic().LoadPlayFile("/srv/recordings/a.wav");
    EXPECT_EQ(player.opened, "/srv/recordings/a.wav");
    EXPECT_EQ(Field(), "/srv/recordings/a.wav");
    ExpectControls(kLoaded, "Play", true, false, false, false, "loaded");

    // Cleared so that the next comparison sees only the calls this click causes.
    player.calls.clear();
    Click(IDC_PLAYER_PLAY);
    // The rate is set ahead of each start, also at normal speed; otherwise a fast forward would
    // leave its 1.5 behind.
    EXPECT_EQ(player.calls, (std::vector<std::string>{"Rate 1.0", "Play"}));
    ExpectControls(kPlaying, "Pause", true, true, true, true, "playing");
    EXPECT_TRUE(Running(kStartWatchTimerId));
    // Until the position moves off 0 the start-watch timer waits.
    Elapse(100);
    EXPECT_TRUE(Running(kStartWatchTimerId));
    EXPECT_FALSE(Running(kProgressTimerId));
    player.position = 0.5;
    // One tick of the start-watch timer is enough to see the 0.5 and hand over to the progress
    // timer.
    Elapse(50);
    EXPECT_FALSE(Running(kStartWatchTimerId));
    EXPECT_TRUE(Running(kProgressTimerId));
    EXPECT_DOUBLE_EQ(logic().duration(), 10.0);
    player.position = 2.5;
    Elapse(250);
    // 2.5 of 10 seconds is 2.5 / 10 * 1000 = 250.
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->value(), 250);

    Click(IDC_PLAYER_PLAY);  // pause
    EXPECT_EQ(player.calls.back(), "Pause");
    ExpectControls(kPaused, "Play", true, true, true, true, "paused");
    // The progress timer is what moves the slider, so with it stopped the change to 3.0 below
    // stays unseen.
    EXPECT_FALSE(Running(kProgressTimerId));
    player.position = 3.0;
    Elapse(1000);
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->value(), 250) << "nothing moves while paused";

    player.calls.clear();
    Click(IDC_PLAYER_FF);  // fast forward from the pause
    // Fast forward is an ordinary Play at a higher rate, and it leaves the pause without a click
    // on Play.
    EXPECT_EQ(player.calls, (std::vector<std::string>{"Rate 1.5", "Play"}));
    ExpectControls(kFastForward, "Pause", true, true, true, true, "fast forward");
    player.position = 5.0;
    Elapse(250);
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->value(), 500);

    // In fast forward the Play button acts as Pause, as its caption says.
    Click(IDC_PLAYER_PLAY);  // pause after FF
    ExpectControls(kPaused, "Play", true, true, true, true, "paused after FF");
    player.calls.clear();
    Click(IDC_PLAYER_PLAY);  // resume at normal speed
    EXPECT_EQ(player.calls, (std::vector<std::string>{"Rate 1.0", "Play"}));
    ExpectControls(kPlaying, "Pause", true, true, true, true, "resumed");
    // A resume runs the progress timer at once, without waiting for the position to move as the
    // first start does.
    EXPECT_TRUE(Running(kProgressTimerId));

    Click(IDC_PLAYER_STOP);
    EXPECT_EQ(player.calls.back(), "Stop");
    // The click itself puts the slider back; no tick is needed.
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->value(), 0);
    ExpectControls(kStopped, "Play", true, false, true, true, "stopped");
    EXPECT_FALSE(Running(kProgressTimerId));

    Click(IDC_PLAYER_PLAY);  // again from the start
    ExpectControls(kPlaying, "Pause", true, true, true, true, "playing again");
    // A position well into the file comes first, so that the 0 below means the end and not a start
    // still being waited for.
    player.position = 9.0;
    Elapse(250);
    // The end of the file: the position reads 0 within one tick.
    player.position = 0.0;
    player.calls.clear();
    Elapse(250);
    // The window stops the player itself when it sees the end, and does so once.
    EXPECT_EQ(player.calls, std::vector<std::string>{"Stop"});
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->value(), 0);
    ExpectControls(kStopped, "Play", true, false, true, true, "ended");
    EXPECT_FALSE(Running(kProgressTimerId));

    // Dragging while playing: the progress stops, the seek follows the
    // release and the progress runs on.
    Click(IDC_PLAYER_PLAY);
    player.position = 1.0;
    QSlider* position = Slider(IDC_PLAYER_POSITION);
    // Qt sends its pressed, moved and released signals from these setters, so the drag needs no
    // mouse coordinates.
    position->setSliderDown(true);
    position->setSliderPosition(1000);  // to the far right, still held
    EXPECT_TRUE(logic().dragging());
    EXPECT_FALSE(Running(kProgressTimerId));
    // At 1.0 second a tick that still acted would pull the slider back to 100.
    Elapse(500);
    EXPECT_EQ(position->value(), 1000) << "the ticks leave a held slider alone";
    player.calls.clear();
    position->setSliderDown(false);
    // The slider's share of the duration is the target: 1000 / 1000 * 10 s = 10 s. Letting go
    // causes no other call, neither Play nor Stop.
    EXPECT_EQ(player.calls, std::vector<std::string>{"Seek 10.000000"}) << "the full duration";
    EXPECT_FALSE(logic().dragging());
    EXPECT_TRUE(Running(kProgressTimerId));

    // The first entry is compared with itself, as it holds the handle and has its own test. 再生開始
    // comes only with the first play of the file; a play after a stop or after the end is logged
    // as 再生再開. The end of the file gives 再生完了 and not 再生停止, and the drag leaves no entry.
    EXPECT_EQ(control.log,
              (std::vector<std::string>{control.log.front(), "再生開始 | 0", "一時停止 | 0",
                                        "再生早送り開始 | 0", "一時停止 | 0", "再生再開 | 0",
                                        "再生停止 | 0", "再生再開 | 0", "再生完了 | 0",
                                        "再生再開 | 0"}));
}

TEST_F(PlayerWindowTest, LettingGoAfterTheFileEndedShowsStoppedBeforeTheSeek) {
    Open();
    player.duration = 4.0;
    logic().LoadPlayFile("/srv/recordings/a.wav");
    Click(IDC_PLAYER_PLAY);
    player.position = 1.0;
    // Lets the start-watch timer see the position, so that the progress is running when the drag
    // begins.
    Elapse(50);
    QSlider* position = Slider(IDC_PLAYER_POSITION);
    position->setSliderDown(true);
    position->setSliderPosition(500);
    player.position = 0.0;  // the file ends while the slider is held
    player.calls.clear();
    // No time passes after the position fell to 0, so it is the release and not a tick that finds
    // the end.
    position->setSliderDown(false);
    // 500 / 1000 * 4 s = 2 s. Unlike an end found by a tick, this one sends the player no Stop.
    EXPECT_EQ(player.calls, std::vector<std::string>{"Seek 2.000000"});
    ExpectControls(kStopped, "Play", true, false, true, true, "ended while held");
    // Letting go restarts the progress only while the file plays; here it has ended.
    EXPECT_FALSE(Running(kProgressTimerId));
}

// Play within the first 50 ms and Play again: paused while the start-watch
// timer still runs; nothing moves until the resume.
TEST_F(PlayerWindowTest, APauseBeforeTheStartIsSeenWaitsForTheResume) {
    Open();
    player.duration = 4.0;
    logic().LoadPlayFile("/srv/recordings/a.wav");
    Click(IDC_PLAYER_PLAY);
    // No time has passed since the first click, so the start-watch timer has not ticked yet.
    Click(IDC_PLAYER_PLAY);
    EXPECT_EQ(logic().playState(), kPaused);
    player.position = 1.0;
    // The position has moved, which would normally start the progress, but the pause holds it
    // back.
    Elapse(500);
    EXPECT_EQ(logic().playState(), kPaused);
    EXPECT_FALSE(Running(kProgressTimerId));
    Click(IDC_PLAYER_PLAY);
    // The start-watch timer sees the moved position first and starts the
    // progress anew.
    Elapse(50);
    EXPECT_FALSE(Running(kStartWatchTimerId));
    Elapse(250);
    // 1.0 of 4 seconds is 250 thousandths.
    EXPECT_EQ(Slider(IDC_PLAYER_POSITION)->value(), 250);
}

struct NameCase {
    const char* path;
    bool loads;
};

TEST_F(PlayerWindowTest, OnlyAFileNameEndingInWavIsLoaded) {
    // The refused paths carry .wav in another case, in the middle of the name or only in a
    // folder's name, so a plain search of the whole path would let some of them through.
    const NameCase cases[] = {
        {"/srv/recordings/a.wav", true},
        {"/srv/recordings/A.WAV", false},  // the ending is compared exactly
        {"/srv/recordings/x.wav.d", false},
        {"/srv/recordings/x.wav.d/call.mp3", false},
        {"/srv/old.wav/call.txt", false},
        {"/srv/recordings/a.wav.bak", false},
    };
    Open();
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied before each attempt, since a path left from the one before would look like a
        // load.
        player.opened.clear();
        logic().LoadPlayFile(c.path);
        EXPECT_EQ(!player.opened.empty(), c.loads);
        // A refused path puts the folder in the field, even though the chooser of the pass before
        // left a file's path there.
        EXPECT_EQ(Field(), c.loads ? c.path : "/srv/recordings");
        // The chooser: a refused path stays in the field.
        player.opened.clear();
        dialog->SetFileChooser([&](const std::string& folder) -> std::optional<std::string> {
            // The chooser starts in the recordings folder whatever path the field shows.
            EXPECT_EQ(folder, "/srv/recordings");
            return std::string(c.path);
        });
        Click(IDC_PLAYER_CHOOSE);
        EXPECT_EQ(!player.opened.empty(), c.loads);
        EXPECT_EQ(Field(), c.path);
    }
    // An empty optional is the chooser's cancel; the field keeps the path of the last case.
    dialog->SetFileChooser([](const std::string&) { return std::nullopt; });
    Click(IDC_PLAYER_CHOOSE);
    EXPECT_EQ(Field(), "/srv/recordings/a.wav.bak") << "cancel changes nothing";
}

// A player without media (the file failed): one box, both timers stopped,
// the window waits for the next file; never a box at every tick.
TEST_F(PlayerWindowTest, APlayerWithoutMediaGivesOneBoxAndStops) {
    // The failure is met once by the timer that waits for the start and once by the one that
    // follows the progress, as either can be the one running.
    for (bool fastForward : {false, true}) {
        SCOPED_TRACE(fastForward ? "progress timer" : "start-watch timer");
        // The message boxes are kept across both passes, so the second pass counts from here.
        const std::size_t shownBefore = boxes.texts().size();
        // Assigned in place, which resets the position, status and counters of the first pass
        // while the object handed to the dialog stays the same one.
        player = test::FakeMediaPlayer{};
        Open();
        player.duration = 4.0;
        logic().LoadPlayFile("/srv/recordings/a.wav");
        Click(IDC_PLAYER_PLAY);
        if (fastForward) {
            player.position = 1.0;
            // Hands over from the start-watch timer to the progress timer before the fast forward.
            Elapse(50);
            Click(IDC_PLAYER_FF);
        }
        player.status = MediaStatus::Invalid;
        player.error = "could not decode";
        // Counts from the failure on; the reads during normal play do not matter.
        player.reads = 0;
        // Long enough for many ticks of either timer, so a box per tick would show in the count.
        Elapse(5000);
        const auto texts = boxes.texts();
        ASSERT_EQ(texts.size(), shownBefore + 1);
        EXPECT_EQ(texts.back(), "再生処理でエラーが発生しました");
        // The status is looked at before the position, so a failed player is not asked for it.
        EXPECT_EQ(player.reads, 0) << "a player without media is not read";
        EXPECT_EQ(time.timers.RunningCount(), 0u);
        ExpectControls(kNoFile, "Play", false, false, false, false, "failed");
        // The player's own error text goes to the log only; the box shows the general message.
        EXPECT_TRUE(control.Logged("再生処理でエラーが発生しました：could not decode | -1"));
        // The next file plays.
        player.status = MediaStatus::Loaded;
        logic().LoadPlayFile("/srv/recordings/b.wav");
        ExpectControls(kLoaded, "Play", true, false, false, false, "next file");
        // Closed before the next pass replaces the player it works on.
        dialog.reset();
    }
}

TEST_F(PlayerWindowTest, VolumeSlidersSetTheDefaultOutputAndShowWhatItReads) {
    Open();
    // The receive channel alone: the master follows the loudest channel.
    Slider(IDC_PLAYER_VOL_RECV)->setValue(80);
    const auto* sink = endpoints.Find("km7t_speaker");
    ASSERT_NE(sink, nullptr);
    // The integer division cuts off the fraction, and the output is expected one step above that
    // result.
    EXPECT_EQ(sink->volumes[0], kNormalVolume * 8 / 10 + 1);
    EXPECT_EQ(Label(IDC_PLAYER_VOL_RECV_TEXT), "80");
    // The setting was 70, but after a change the labels show the output's real volumes, here the
    // quarter it started with.
    EXPECT_EQ(Label(IDC_PLAYER_VOL_SEND_TEXT), "25") << "as the output reads";
    // The louder of 80 and 25.
    EXPECT_EQ(Label(IDC_PLAYER_VOL_MASTER_TEXT), "80");
    EXPECT_EQ(Slider(IDC_PLAYER_VOL_MASTER)->value(), 80);
    // The master scales both channels.
    Slider(IDC_PLAYER_VOL_MASTER)->setValue(40);
    EXPECT_EQ(Label(IDC_PLAYER_VOL_MASTER_TEXT), "40");
    EXPECT_EQ(Label(IDC_PLAYER_VOL_RECV_TEXT), "40");
    // Halving the master from 80 to 40 halves both channels: 80 becomes 40, and 25 becomes 12.5,
    // shown without its fraction.
    EXPECT_EQ(Label(IDC_PLAYER_VOL_SEND_TEXT), "12");
    EXPECT_EQ(logic().volume(1), 12);
}

TEST_F(PlayerWindowTest, ChoosingAnOutputMakesItTheDefaultAndReadsItsVolumes) {
    Open();
    auto* combo = qobject_cast<QComboBox*>(W(IDC_PLAYER_DEVICE));
    combo->setCurrentIndex(0);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it by hand.
    emit combo->activated(0);
    EXPECT_EQ(endpoints.defaultSink, "alsa_output.pci");
    EXPECT_EQ(player.output, "alsa_output.pci");
    // Both channels of the built-in output stand at half, which replaces the 40 from the settings.
    EXPECT_EQ(Label(IDC_PLAYER_VOL_RECV_TEXT), "50");
    EXPECT_EQ(Label(IDC_PLAYER_VOL_MASTER_TEXT), "50");
}

TEST_F(PlayerWindowTest, EveryControlCarriesItsIdAndAnAccessibleName) {
    Open();
    const std::pair<int, const char*> controls[] = {
        {IDC_PLAYER_BACK, "戻る"},          {IDC_PLAYER_CHOOSE, "再生ファイル選択 ..."},
        {IDC_PLAYER_FILE, "再生ファイル選択"}, {IDC_PLAYER_DEVICE, "再生デバイス選択"},
        {IDC_PLAYER_PLAY, "Play"},          {IDC_PLAYER_STOP, "Stop"},
        {IDC_PLAYER_FF, "FF"},              {IDC_PLAYER_POSITION, "再生位置"},
        {IDC_PLAYER_VOL_RECV, "受話"},      {IDC_PLAYER_VOL_SEND, "送話"},
        {IDC_PLAYER_VOL_MASTER, "マスター"}, {1019, "拠点番号"},
        {1027, "内線番号"},                 {1029, "シリアルＮＯ．"},
        {1032, "検索付加情報入力"},         {1076, "検索実行"},
        {1111, "検索クリア"},               {1078, "音声ファイル検索結果"},
    };
    for (const auto& [id, name] : controls) {
        SCOPED_TRACE(id);
        // Found by object name, which is the control's id in decimal digits.
        QWidget* w = dialog->findChild<QWidget*>(QString::number(id));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->accessibleName().toStdString(), name);
    }
    // For these ids only the presence of a name is required, not its wording.
    for (int id : {1058, 1067, 1068, 1082, 1085, 1088, 1090}) {
        QWidget* w = dialog->findChild<QWidget*>(QString::number(id));
        ASSERT_NE(w, nullptr) << id;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << id;
    }
}

}  // namespace
}  // namespace km7t
