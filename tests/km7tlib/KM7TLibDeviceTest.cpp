// KM7TLib against the virtual adapter: a private PulseAudio daemon whose
// "Mic (KM-7T_00123)" source and "Speaker (KM-7T_00123)" sink stand for the
// adapter (tools/virtual-adapter). Device events are read from this test
// thread's queue of the recorder's message layer, with bounded waits.
#include "KM7TLib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Pactl.h"
#include "TestSupport.h"
#include "platform/Messages.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDeviceEvent = km7t::WM_APP + 10;
constexpr const char* kAdapter = "KM-7T_00123";
constexpr const char* kSpeech = "This is a recording test of the telephone line.";

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Runs tools/virtual-adapter SUBCOMMAND DIR ARGS; its exit code.
int VirtualAdapter(const std::string& sub, const std::string& dir, const std::string& args = "") {
    const std::string cmd = Quote(std::getenv("KM7T_VIRTUAL_ADAPTER")) + " " + sub + " " +
                            Quote(dir) + " " + args + " >/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int SharedAdapter(const std::string& sub, const std::string& args = "") {
    return VirtualAdapter(sub, std::getenv("KM7T_VA_DIR"), args);
}

std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::array<char, 256> buf;
        while (std::fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
        ::pclose(p);
    }
    return out;
}

// The raw channel volumes pactl reports for a device ("source" or "sink").
std::vector<std::uint32_t> ServerVolumes(const std::string& kind, const std::string& name) {
    const std::string text = Output("pactl get-" + kind + "-volume " + name + " 2>/dev/null");
    std::vector<std::uint32_t> out;
    const std::regex value(R"(:\s*(\d+)\s*/)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), value);
         it != std::sregex_iterator(); ++it) {
        out.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1])));
    }
    return out;
}

// Sets an environment variable for its scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Runs a command at the end of its scope, also when an assertion failed.
template <class F>
class Finally {
public:
    explicit Finally(F f) : m_f(std::move(f)) {}
    ~Finally() { m_f(); }

private:
    F m_f;
};

class KM7TLibDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr) << "runs only under the virtual adapter";
        ASSERT_NE(std::getenv("KM7T_VIRTUAL_ADAPTER"), nullptr);
        // The detector's defaults, whatever the developer's shell has set.
        for (const char* name : {"KM7T_VOICE_ON_DBFS", "KM7T_VOICE_OFF_DBFS", "KM7T_VOICE_ON_MS",
                                 "KM7T_VOICE_OFF_MS"}) {
            ::unsetenv(name);
        }
        m_thread = km7t::CurrentThreadId();
        km7t::Message msg;
        while (km7t::PeekMessage(msg, km7t::PM_REMOVE)) {
        }
    }
    void TearDown() override { KM7T_UnInit(); }

    int32_t Init(const char* name = kAdapter) {
        char serial[64] = "";
        return KM7T_Init(m_thread, kDeviceEvent, name, serial);
    }

    // Init and both watches, as the recorder starts the adapter.
    void Open() {
        ASSERT_EQ(Init(), KM7T_OK);
        ASSERT_EQ(KM7T_DevRemDetect(0), KM7T_OK);
        ASSERT_EQ(KM7T_VoiceDetect(0), KM7T_OK);
    }

    // lParam of the next device event on this thread's queue, or nothing
    // when none arrives within `timeout`.
    std::optional<std::intptr_t> NextEvent(std::chrono::milliseconds timeout) {
        km7t::Message msg;
        if (km7t::GetMessage(msg, timeout) != km7t::GetMessageResult::kMessage) return std::nullopt;
        EXPECT_EQ(msg.message, kDeviceEvent);
        EXPECT_EQ(msg.wParam, 0u);
        return msg.lParam;
    }

    // Whether starting a watch (`start`) fails with KM7T_ERR_REMOVED within
    // 5 s (the removal reaches the library asynchronously).
    static bool BecomesRemoved(int32_t (*start)(int32_t)) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int32_t rc = KM7T_OK;
        while ((rc = start(0)) != KM7T_ERR_REMOVED && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return rc == KM7T_ERR_REMOVED;
    }

    static int32_t VoiceState() {
        int32_t state = -1;
        EXPECT_EQ(KM7T_GetVoiceDetStat(&state), KM7T_OK);
        return state;
    }

    km7t::ThreadId m_thread = 0;
};

// ---- finding the adapter ----

// The library takes the device the recorder's adapter rule names so (the
// rule itself: tests/platform/AdapterMatchTest.cpp), never a device whose
// description merely contains the name.
TEST_F(KM7TLibDevice, InitFindsTheAdapterByName) {
    struct Case {
        const char* setting;  // KM7T_SetAdapterDevice
        const char* name;
        int32_t rc;
        const char* serial;  // the buffer afterwards; it holds "keep" before
    };
    const Case cases[] = {
        {"", "KM-7T_00123", KM7T_OK, "00123"},  // leading zeros kept
        {"", "(KM-7T_00123)", KM7T_ERR_NO_SOURCE, "keep"},  // a part of a description
        {"", "KM-7T", KM7T_ERR_NO_SOURCE, "keep"},
        {"", "KM-7T_0012", KM7T_ERR_NO_SOURCE, "keep"},
        {"", "KM-7T_99999", KM7T_ERR_NO_SOURCE, "keep"},
        // Only the feed sink's monitor carries this name: monitors are no source.
        {"", "Virtual telephone line", KM7T_ERR_NO_SOURCE, "keep"},
        {"", "", KM7T_ERR_ARGUMENT, "keep"},
        // The AdapterDevice setting: a device without "KM-7T" and without a
        // serial number is "KM-7T_", and the serial buffer stays as given.
        {"km7t_feed_idle|Virtual telephone line", "KM-7T_", KM7T_OK, "keep"},
        {"Silence for the telephone line|km7t_feed", "KM-7T_", KM7T_OK, "keep"},
        // Only the named source counts.
        {"km7t_feed_idle|km7t_feed", "KM-7T_00123", KM7T_ERR_NO_SOURCE, "keep"},
        // A named source without a named sink: the rule names the speaker
        // "KM-7T_00123", not "KM-7T_".
        {"km7t_feed_idle", "KM-7T_", KM7T_ERR_NO_SINK, "keep"},
        // A monitor stays no source, even when named.
        {"km7t_feed.monitor|km7t_feed", "KM-7T_", KM7T_ERR_NO_SOURCE, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.name);
        ASSERT_EQ(KM7T_SetAdapterDevice(c.setting), KM7T_OK);
        char serial[64] = "keep";
        EXPECT_EQ(KM7T_Init(m_thread, kDeviceEvent, c.name, serial), c.rc);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_EQ(KM7T_UnInit(), KM7T_OK);
    }
    EXPECT_EQ(KM7T_SetAdapterDevice(""), KM7T_OK);
    EXPECT_EQ(KM7T_SetAdapterDevice(nullptr), KM7T_ERR_ARGUMENT);
    EXPECT_EQ(KM7T_Init(m_thread, kDeviceEvent, nullptr, nullptr), KM7T_ERR_ARGUMENT);
    EXPECT_EQ(KM7T_Init(0, kDeviceEvent, kAdapter, nullptr), KM7T_ERR_ARGUMENT);
    EXPECT_EQ(KM7T_Init(m_thread, kDeviceEvent, kAdapter, nullptr), KM7T_OK);  // no buffer
}

TEST_F(KM7TLibDevice, OpenCloseCycle) {
    KM7T_VOLUME v{};
    int32_t state = 7;
    // Nothing works before Init.
    EXPECT_EQ(KM7T_GetDevRecVolume(&v), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(KM7T_SetDevPlayVolume(1, &v), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(KM7T_SetRecvLine(0), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(KM7T_DevRemDetect(0), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(KM7T_VoiceDetect(0), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(KM7T_GetVoiceDetStat(&state), KM7T_ERR_NOT_OPEN);
    EXPECT_EQ(state, 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(Init(), KM7T_ERR_ALREADY_OPEN);
        // Starting a running watch again changes nothing.
        EXPECT_EQ(KM7T_DevRemDetect(0), KM7T_OK);
        EXPECT_EQ(KM7T_VoiceDetect(0), KM7T_OK);
        EXPECT_EQ(VoiceState(), 0);
        EXPECT_EQ(NextEvent(300ms), std::nullopt);  // a silent line posts nothing
        EXPECT_EQ(KM7T_UnInit(), KM7T_OK);
        EXPECT_EQ(KM7T_UnInit(), KM7T_OK);
        EXPECT_EQ(KM7T_VoiceDetect(0), KM7T_ERR_NOT_OPEN);
    }
}

TEST_F(KM7TLibDevice, InitWithoutServerFails) {
    km7t::test::TempDir dir;
    ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-such-socket").string());
    EXPECT_EQ(Init(), KM7T_ERR_SERVER);
    EXPECT_EQ(KM7T_DevRemDetect(0), KM7T_ERR_NOT_OPEN);
}

// ---- line switch and volumes ----

TEST_F(KM7TLibDevice, RecvLineAndAppVolumeAreKept) {
    // Other tests on the same server may have left other volumes.
    const auto sourceBefore = ServerVolumes("source", "km7t_mic");
    const auto sinkBefore = ServerVolumes("sink", "km7t_speaker");
    ASSERT_EQ(Init(), KM7T_OK);
    EXPECT_EQ(KM7T_SetRecvLine(1), KM7T_OK);
    EXPECT_EQ(KM7T_SetRecvLine(0), KM7T_OK);
    EXPECT_EQ(KM7T_SetRecvLine(2), KM7T_ERR_ARGUMENT);
    const KM7T_VOLUME app{60, 100, 40, 0};
    EXPECT_EQ(KM7T_SetAppPlayVolume(1, &app), KM7T_OK);
    EXPECT_EQ(KM7T_SetAppPlayVolume(1, nullptr), KM7T_ERR_ARGUMENT);
    // The server's devices are not touched by either.
    EXPECT_EQ(ServerVolumes("source", "km7t_mic"), sourceBefore);
    EXPECT_EQ(ServerVolumes("sink", "km7t_speaker"), sinkBefore);
}

// The line switch shows on the server, where the virtual adapter's script
// reads it: "0" from the opening on, then each side switched to; a refused
// value changes nothing, and with the library closed there is none.
TEST_F(KM7TLibDevice, RecvLineShowsOnTheServer) {
    const std::string script = Quote(std::getenv("KM7T_VIRTUAL_ADAPTER")) + " recv-line " +
                               Quote(std::getenv("KM7T_VA_DIR")) + " 2>/dev/null";
    ASSERT_EQ(Init(), KM7T_OK);
    EXPECT_EQ(Output(script), "0\n");
    EXPECT_EQ(KM7T_SetRecvLine(1), KM7T_OK);
    EXPECT_EQ(Output(script), "1\n");
    EXPECT_EQ(KM7T_SetRecvLine(2), KM7T_ERR_ARGUMENT);
    EXPECT_EQ(Output(script), "1\n");
    EXPECT_EQ(KM7T_SetRecvLine(0), KM7T_OK);
    EXPECT_EQ(Output(script), "0\n");
    EXPECT_EQ(KM7T_UnInit(), KM7T_OK);
    // The server notices the closed connection on its own time.
    EXPECT_TRUE(km7t::test::WaitFor([&] { return Output(script).empty(); }));
    EXPECT_NE(SharedAdapter("recv-line"), 0);
}

// The recording volumes are a gain on the recording only: the source stays
// at its normal volume (also when a mixer had lowered it), so the voice
// detector hears the line as it is whatever they say.
TEST_F(KM7TLibDevice, RecordingVolumesLeaveTheSourceAtUnityAndBecomeTheGain) {
    struct Case {
        KM7T_VOLUME set;
        KM7T_VOLUME read;
        KM7T_GAIN gain;
    };
    const Case cases[] = {
        {{30, 30, 30, 0}, {30, 30, 30, 0}, {65536, 65536}},  // the line as it is
        {{60, 30, 15, 0}, {60, 30, 15, 0}, {131072, 65536}},
        {{0, 30, 70, 0}, {0, 30, 70, 0}, {0, 0}},
        {{150, -3, 100, 0}, {100, 0, 100, 0}, {0, 728178}},  // clamped
    };
    KM7T_GAIN gain{};
    EXPECT_EQ(KM7T_GetRecGain(&gain), KM7T_ERR_NOT_OPEN);
    ASSERT_EQ(Init(), KM7T_OK);
    Finally reset([] { km7t::test::PactlRuns("set-source-volume km7t_mic 65536"); });
    ASSERT_EQ(KM7T_GetRecGain(&gain), KM7T_OK);
    EXPECT_EQ(gain.nRecvQ16, 65536) << "unity before any volume is set";
    EXPECT_EQ(gain.nSendQ16, 65536);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.nMaster);
        ASSERT_EQ(std::system("pactl set-source-volume km7t_mic 20000 30000"), 0);
        ASSERT_EQ(KM7T_SetDevRecVolume(1, &c.set), KM7T_OK);
        EXPECT_THAT(ServerVolumes("source", "km7t_mic"), ::testing::Each(65536u));
        KM7T_VOLUME got{-1, -1, -1, -1};
        ASSERT_EQ(KM7T_GetDevRecVolume(&got), KM7T_OK);
        EXPECT_EQ(got.nMaster, c.read.nMaster);
        EXPECT_EQ(got.nRecv, c.read.nRecv);
        EXPECT_EQ(got.nSend, c.read.nSend);
        EXPECT_EQ(got.nReserved, 0);
        ASSERT_EQ(KM7T_GetRecGain(&gain), KM7T_OK);
        EXPECT_EQ(gain.nRecvQ16, c.gain.nRecvQ16);
        EXPECT_EQ(gain.nSendQ16, c.gain.nSendQ16);
    }
    EXPECT_EQ(KM7T_GetRecGain(nullptr), KM7T_ERR_ARGUMENT);
}

TEST(KM7TLibVoiceParams, RangesAreCheckedBeforeAnythingIsKept) {
    struct Case {
        KM7T_VOICE_PARAMS params;
        int32_t result;
    };
    const Case cases[] = {
        {{-58, -62, 40, 800}, KM7T_OK},     {{0, -120, 0, 60000}, KM7T_OK},
        {{1, -62, 40, 800}, KM7T_ERR_ARGUMENT}, {{-58, -121, 40, 800}, KM7T_ERR_ARGUMENT},
        {{-58, -62, -1, 800}, KM7T_ERR_ARGUMENT}, {{-58, -62, 40, 60001}, KM7T_ERR_ARGUMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(KM7T_SetVoiceParams(&c.params), c.result);
    EXPECT_EQ(KM7T_SetVoiceParams(nullptr), KM7T_ERR_ARGUMENT);
    const KM7T_VOICE_PARAMS defaults{-58, -62, 40, 800};
    EXPECT_EQ(KM7T_SetVoiceParams(&defaults), KM7T_OK);
}

TEST_F(KM7TLibDevice, PlaybackVolumesMapOntoTheAdapterChannelsAndReadBack) {
    struct Device {
        const char* kind;
        const char* name;
        int32_t (*set)(int32_t, const KM7T_VOLUME*);
        int32_t (*get)(KM7T_VOLUME*);
    };
    const Device devices[] = {
        {"sink", "km7t_speaker", &KM7T_SetDevPlayVolume, &KM7T_GetDevPlayVolume},
    };
    struct Case {
        KM7T_VOLUME set;
        std::vector<std::uint32_t> server;  // left (receive), right (send)
        KM7T_VOLUME read;
    };
    const Case cases[] = {
        {{80, 50, 100, 9}, {48287, 60838}, {80, 50, 100, 0}},
        {{33, 77, 55, 0}, {41510, 37106}, {33, 77, 55, 0}},  // exactly as set, not derived
        {{0, 30, 70, 0}, {0, 0}, {0, 30, 70, 0}},
        {{150, -3, 100, 0}, {0, 65536}, {100, 0, 100, 0}},  // clamped
    };
    ASSERT_EQ(Init(), KM7T_OK);
    Finally reset([] {
        km7t::test::PactlRuns("set-source-volume km7t_mic 65536");
        km7t::test::PactlRuns("set-sink-volume km7t_speaker 65536");
    });
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.set.nMaster);
            for (int32_t mode : {0, 1}) {
                ASSERT_EQ(d.set(mode, &c.set), KM7T_OK);
                EXPECT_THAT(ServerVolumes(d.kind, d.name), ::testing::ElementsAreArray(c.server));
                KM7T_VOLUME got{-1, -1, -1, -1};
                ASSERT_EQ(d.get(&got), KM7T_OK);
                EXPECT_EQ(got.nMaster, c.read.nMaster);
                EXPECT_EQ(got.nRecv, c.read.nRecv);
                EXPECT_EQ(got.nSend, c.read.nSend);
                EXPECT_EQ(got.nReserved, 0);
            }
        }
        // Changed by someone else (a mixer): read back from the channels.
        ASSERT_EQ(
            std::system(("pactl set-" + std::string(d.kind) + "-volume " + d.name + " 41285 52016")
                            .c_str()),
            0);
        KM7T_VOLUME got{};
        ASSERT_EQ(d.get(&got), KM7T_OK);
        EXPECT_EQ(got.nMaster, 50);
        EXPECT_EQ(got.nRecv, 50);
        EXPECT_EQ(got.nSend, 100);
        EXPECT_EQ(d.get(nullptr), KM7T_ERR_ARGUMENT);
    }
}

// ---- device events ----

TEST_F(KM7TLibDevice, FedCallGivesVoiceOnThenVoiceOff) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(NextEvent(300ms), std::nullopt);
    int feedRc = -1;
    {
        std::jthread feeder([&] { feedRc = SharedAdapter("feed", Quote(kSpeech)); });
        EXPECT_EQ(NextEvent(10s), KM7T_EVENT_VOICE_ON);
        EXPECT_EQ(VoiceState(), 1);
        // The call ends in 2 s of silence; the voice ends 0.8 s into it.
        EXPECT_EQ(NextEvent(10s), KM7T_EVENT_VOICE_OFF);
        EXPECT_EQ(VoiceState(), 0);
    }
    EXPECT_EQ(feedRc, 0);
    EXPECT_EQ(NextEvent(300ms), std::nullopt);
}

// New thresholds reach the running watch at once: a quiet call heard as
// voice under the default thresholds is told off as soon as thresholds above
// its level arrive, and is not heard again.
TEST_F(KM7TLibDevice, NewThresholdsTakeEffectOnTheRunningWatch) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const KM7T_VOICE_PARAMS usual{-58, -62, 30, 800};
    const KM7T_VOICE_PARAMS high{-20, -24, 30, 800};
    ASSERT_EQ(KM7T_SetVoiceParams(&usual), KM7T_OK);
    int feedRc = -1;
    {
        std::jthread feeder([&] {
            feedRc = SharedAdapter("feed", "--level -36 " + Quote(std::string(kSpeech) + " " +
                                                                    kSpeech));
        });
        EXPECT_EQ(NextEvent(10s), KM7T_EVENT_VOICE_ON);
        ASSERT_EQ(KM7T_SetVoiceParams(&high), KM7T_OK);
        EXPECT_EQ(NextEvent(1s), KM7T_EVENT_VOICE_OFF);
        EXPECT_EQ(VoiceState(), 0);
        EXPECT_EQ(NextEvent(2s), std::nullopt) << "the quiet call stays below the new thresholds";
    }
    EXPECT_EQ(feedRc, 0);
    EXPECT_EQ(KM7T_SetVoiceParams(&usual), KM7T_OK);  // kept across UnInit: back to usual
}

TEST_F(KM7TLibDevice, EventsWaitForBothWatches) {
    ASSERT_EQ(Init(), KM7T_OK);
    ASSERT_EQ(KM7T_VoiceDetect(0), KM7T_OK);
    int feedRc = -1;
    {
        std::jthread feeder([&] { feedRc = SharedAdapter("feed", Quote(kSpeech)); });
        // The voice watch hears the call, but posts nothing on its own.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (VoiceState() != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(VoiceState(), 1);
        km7t::Message msg;
        EXPECT_FALSE(km7t::PeekMessage(msg, km7t::PM_NOREMOVE));
        // With the removal watch running too, the voice on the line is told at once.
        ASSERT_EQ(KM7T_DevRemDetect(0), KM7T_OK);
        EXPECT_EQ(NextEvent(1s), KM7T_EVENT_VOICE_ON);
        EXPECT_EQ(NextEvent(10s), KM7T_EVENT_VOICE_OFF);
    }
    EXPECT_EQ(feedRc, 0);
}

TEST_F(KM7TLibDevice, RemovedSourceIsReportedOnce) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Finally restore([] { SharedAdapter("restore"); });
    ASSERT_EQ(SharedAdapter("remove"), 0);
    EXPECT_EQ(NextEvent(5s), KM7T_EVENT_REMOVED);
    // The failing record stream is the same removal: no second event.
    EXPECT_EQ(NextEvent(500ms), std::nullopt);
    EXPECT_EQ(VoiceState(), 0);
    KM7T_VOLUME v{};
    EXPECT_EQ(KM7T_GetDevRecVolume(&v), KM7T_ERR_REMOVED);
    EXPECT_EQ(KM7T_UnInit(), KM7T_OK);

    EXPECT_EQ(Init(), KM7T_ERR_NO_SOURCE);
    ASSERT_EQ(SharedAdapter("restore"), 0);
    // Plugged in again under a new index: found by its name.
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(NextEvent(300ms), std::nullopt);
}

// Each watch notices the removed source on its own: the removal watch by
// the server's source event, the voice watch by its record stream failing
// (it must not be moved to another source). With one watch nothing is
// posted, but the library treats the adapter as removed: starting the
// other watch then fails with KM7T_ERR_REMOVED.
TEST_F(KM7TLibDevice, EachWatchAloneNoticesTheRemovedSource) {
    struct Case {
        const char* name;
        int32_t (*start)(int32_t);
        int32_t (*other)(int32_t);
    };
    for (const Case& c : {Case{"removal watch", &KM7T_DevRemDetect, &KM7T_VoiceDetect},
                          Case{"voice watch", &KM7T_VoiceDetect, &KM7T_DevRemDetect}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Init(), KM7T_OK);
        ASSERT_EQ(c.start(0), KM7T_OK);
        Finally restore([] { SharedAdapter("restore"); });
        ASSERT_EQ(SharedAdapter("remove"), 0);
        // The watch notices by itself, which a call that starts nothing
        // shows. Trying the other watch before that (on a busy machine the
        // voice stream's failure can come late) would start it on a source
        // already gone; the pair would then rightly tell the removal.
        EXPECT_TRUE(BecomesRemoved([](int32_t) {
            KM7T_VOLUME volume{};
            return KM7T_GetDevRecVolume(&volume);
        }));
        EXPECT_TRUE(BecomesRemoved(c.other));
        EXPECT_EQ(NextEvent(300ms), std::nullopt);
        EXPECT_EQ(KM7T_UnInit(), KM7T_OK);
    }
}

TEST_F(KM7TLibDevice, ServerGoingAwayCountsAsRemoval) {
    for (const bool voiceWatch : {true, false}) {
        SCOPED_TRACE(voiceWatch ? "both watches" : "removal watch alone");
        km7t::test::TempDir dir;
        const std::string va = (dir / "va").string();
        ASSERT_EQ(VirtualAdapter("start", va), 0);
        Finally stop([&] { VirtualAdapter("stop", va); });
        ScopedEnv server("PULSE_SERVER", "unix:" + va + "/native");
        ASSERT_EQ(Init(), KM7T_OK);
        ASSERT_EQ(KM7T_DevRemDetect(0), KM7T_OK);
        if (voiceWatch) {
            ASSERT_EQ(KM7T_VoiceDetect(0), KM7T_OK);
        }

        ASSERT_EQ(VirtualAdapter("stop", va), 0);
        if (voiceWatch) {
            EXPECT_EQ(NextEvent(5s), KM7T_EVENT_REMOVED);
            KM7T_VOLUME v{};
            EXPECT_EQ(KM7T_GetDevPlayVolume(&v), KM7T_ERR_REMOVED);
        } else {
            EXPECT_TRUE(BecomesRemoved(&KM7T_VoiceDetect));
        }
        EXPECT_EQ(NextEvent(500ms), std::nullopt);
        EXPECT_EQ(KM7T_UnInit(), KM7T_OK);
    }
}

}  // namespace
