// The recorder end to end on an adapter as a Linux desktop lists it: the
// virtual adapter's Linux style, whose devices are "KM-7T Analog Mono" (one
// channel) and "KM-7T Analog Stereo" and carry the serial number only in the
// property device.serial. A daemon of its own, in this case's folder, so the
// shared virtual adapter of the other cases stays as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "RecorderRun.h"

namespace km7t::e2etest {
namespace {

class e2eLinuxAdapter : public RecorderRun {
protected:
    void SetUp() override {
        RecorderRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(Script("start", "--style linux >/dev/null"), 0);
        m_started = true;
        SetEnv("PULSE_SERVER", "unix:" + (m_va / "native").string());
        SetEnv("PULSE_COOKIE", (m_va / "cookie").string());
    }
    void TearDown() override {
        RecorderRun::TearDown();
        if (m_started) Script("stop");
    }

    int Script(const std::string& command, const std::string& extra = {}) const {
        std::string line = std::string("'") + std::getenv("KM7T_VIRTUAL_ADAPTER") + "' " + command +
                           " '" + m_va.string() + "'";
        if (!extra.empty()) line += " " + extra;
        return std::system(line.c_str());
    }

    // km7tctl devices against this case's daemon, with the recorder's INI.
    std::string Devices() {
        Child& ctl = Spawn({KM7T_CTL_EXE, "devices", "--home", home.string()});
        EXPECT_EQ(ctl.WaitExit(), 0) << ctl.Stderr();
        return ctl.Stdout();
    }

    const fs::path m_va = m_root / "va";
    bool m_started = false;
};

// The largest magnitude of each channel of 16-bit stereo frames.
std::pair<int, int> ChannelPeaks(const std::vector<std::int16_t>& samples) {
    int left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        left = std::max(left, std::abs(static_cast<int>(samples[i])));
        right = std::max(right, std::abs(static_cast<int>(samples[i + 1])));
    }
    return {left, right};
}

TEST_F(e2eLinuxAdapter, ACallOnTheMonoSourceIsRecordedInStereoUnderThePropertySerial) {
    WriteIni(
        "[DevInfoRecCond]\r\nRecMode=0\r\nRecTimesMin=1\r\nRecTimesMax=60\r\n"
        "RecStopInterval=1\r\nRecFormat=0\r\n[RecFileInfo]\r\nRecFilePreRemark=linux\r\n");
    const std::string devices = Devices();
    EXPECT_NE(devices.find("ADAPTER KM-7T_00123: KM-7T with the serial number of its properties"),
              std::string::npos)
        << devices;
    EXPECT_NE(devices.find("not the adapter: monitor of a sink"), std::string::npos) << devices;
    EXPECT_NE(devices.find("result: adapter KM-7T_00123: capture km7t_mic, playback km7t_speaker"),
              std::string::npos)
        << devices;

    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    std::string status;
    ASSERT_EQ(Ctl("status", &status), 0);
    EXPECT_NE(status.find("アダプタ: KM-7T_00123\n"), std::string::npos) << status;
    EXPECT_NE(status.find("シリアル番号: 00123\n"), std::string::npos) << status;

    ASSERT_EQ(Script("feed", "'Hello, this is a recorded test call on the Linux adapter.'"), 0);
    fs::path delivered;
    const bool found = WaitUntil(
        [&] {
            for (const auto& e : fs::directory_iterator(work)) {
                if (e.path().filename().string().ends_with("_STEREO_linux.wav"))
                    delivered = e.path();
            }
            return !delivered.empty() && fs::is_empty(work / "rectmp");
        },
        30s);
    ASSERT_TRUE(found) << "no recording delivered\nstderr: " << recorder.Stderr()
                       << "\nlog:" << Dump(Log());

    const std::string name = delivered.filename().string();
    EXPECT_EQ(name.rfind("00123-", 0), 0u) << name;
    EXPECT_NE(name.find("_123_0_0_STEREO_linux.wav"), std::string::npos) << name;
    const std::string bytes = test::ReadBytes(delivered);
    ASSERT_GT(bytes.size(), 46u);
    EXPECT_EQ(static_cast<int>(bytes[22]), 2) << "channels in the header";
    EXPECT_GT(bytes.size(), 32000u * 2) << name;
    // The mono line reaches both sides of the file at its level (-1 dBFS
    // peaks, about 29,000): the server up-mixes it.
    const auto [left, right] = ChannelPeaks(WavSamples(bytes));
    EXPECT_GT(left, 25000);
    EXPECT_GT(right, 25000);

    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
}

// An AdapterDevice setting that names no device of the server: the adapter
// is not taken, and the log says what was seen and why.
TEST_F(e2eLinuxAdapter, AStartWithoutAnAdapterLogsTheClosestCandidateAndWhy) {
    WriteIni("[DevInfoMain]\r\nAdapterDevice=alsa_input.usb-elsewhere\r\n");
    const std::string devices = Devices();
    EXPECT_NE(devices.find("AdapterDevice setting: \"alsa_input.usb-elsewhere\""),
              std::string::npos)
        << devices;
    EXPECT_NE(devices.find("result: no adapter"), std::string::npos) << devices;

    Child& recorder = StartRecorder();
    EXPECT_EQ(recorder.WaitExit(), 1) << recorder.Stderr();
    const std::vector<LogLine> lines = Log();
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.message.rfind("KM7Tデバイスが接続されていません。", 0) == 0;
    });
    ASSERT_NE(failed, lines.end()) << Dump(lines);
    // The line that follows it.
    const auto seen = std::find_if(failed, lines.end(), [](const LogLine& l) {
        return l.message.rfind("音声デバイス: ", 0) == 0;
    });
    ASSERT_NE(seen, lines.end()) << Dump(lines);
    EXPECT_EQ(seen->message,
              "音声デバイス: 3 capture sources (monitors not counted); closest: \"KM-7T Analog "
              "Mono\" (km7t_mic): the AdapterDevice setting names another device "
              "(alsa_input.usb-elsewhere)")
        << Dump(lines);
}

}  // namespace
}  // namespace km7t::e2etest
