// The recorder program end to end: start-up, a second start, the adapter
// unplugged, signals, recording of a fed call and control by km7tctl. The
// fixture RecorderRun (RecorderRun.h) runs each case's program in folders of
// its own against the virtual adapter.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "RecorderRun.h"
#include "support/FtpTestServer.h"
#include "platform/Cp932.h"
#include "settings/WavHeader.h"

namespace km7t::e2etest {
namespace {

// CTest lists the cases as "e2e.<name>".
using e2e = RecorderRun;

TEST_F(e2e, StartUpWithTheAdapterReachesIdleAndQuitEndsTheRun) {
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));

    const std::vector<LogLine> lines = Log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().message, "ログファイル オープン");
    // The steps of start-up in this order, each with number 0; other lines
    // (the missing tray, for one) may stand between them.
    const std::vector<std::string> steps = {
        "ログファイル オープン",
        "アプリ起動",
        "CQVMKM7TRecorderDlg_共有メモリーアタッチ",
        "CQVMKM7TRecorder初期化処理開始",
        "ini自動録音許可",
        "CQVMKM7TRecorder保存先フォルダセット",
        "メッセージ用ウィンドウ設定完了",
        "CQVMKM7TRecorder初期化処理完了",
        "CQVMKM7TRecorderタスクトレイ準備",
        kIdleLine,
    };
    auto at = lines.begin();
    for (const std::string& step : steps) {
        at = std::find_if(at, lines.end(), [&](const LogLine& l) { return l.message == step; });
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << step << Dump(lines);
        EXPECT_EQ(at->number, 0) << step;
        ++at;
    }

    // The adapter as found, written back into the INI file.
    const std::string ini = Cp932ToUtf8(test::ReadBytes(home / "QVMKM7TRecorderEx.ini"));
    EXPECT_EQ(IniValue(ini, "DeviceName"), kAdapterName);
    EXPECT_EQ(IniValue(ini, "SerialNumber"), "00123");

    {
        const BlockView block;
        ASSERT_NE(block.get(), nullptr) << "no shared block while the recorder runs";
        EXPECT_NE(LoadWord(block.get()->hWinReturn), 0);
        EXPECT_EQ(LoadWord(block.get()->nRecordingState), 0);
        EXPECT_EQ(GetBlockText(block.get()->captureDevices[0].szShortName), kAdapterName);
        EXPECT_EQ(GetBlockText(block.get()->szTempFolder), (work / "rectmp").string());
    }
    EXPECT_TRUE(fs::is_directory(work / "rectmp"));

    std::string status;
    EXPECT_EQ(Ctl("status", &status), 0);
    EXPECT_NE(status.find("状態: 待機中\n"), std::string::npos) << status;
    EXPECT_NE(status.find(std::string("アダプタ: ") + kAdapterName), std::string::npos) << status;

    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
    EXPECT_FALSE(BlockExists());
}

TEST_F(e2e, ASecondStartIsRefusedWithoutTouchingTheFirst) {
    Child& first = StartRecorder();
    ASSERT_TRUE(ReachesIdle(first));
    std::int32_t window = 0;
    {
        const BlockView block;
        ASSERT_NE(block.get(), nullptr);
        window = LoadWord(block.get()->hWinReturn);
    }
    const std::string logBefore = LogBytes();

    Child& second = StartRecorder();
    EXPECT_EQ(second.WaitExit(), 1);
    EXPECT_NE(second.Stderr().find("このプログラムは既に実行されています。"), std::string::npos)
        << second.Stderr();
    EXPECT_EQ(LogBytes(), logBefore) << "the second start wrote to the log:" << Dump(Log());

    // The first run keeps its block and its command socket.
    {
        const BlockView block;
        ASSERT_NE(block.get(), nullptr) << "the second start removed the first run's block";
        EXPECT_EQ(LoadWord(block.get()->hWinReturn), window);
        EXPECT_EQ(GetBlockText(block.get()->DeviceName), kAdapterName);
    }
    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(first.WaitExit(), 0) << first.Stderr();
}

TEST_F(e2e, RemovingTheAdapterEndsTheRunInOrder) {
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));

    const UnpluggedAdapter unplugged;
    ASSERT_TRUE(unplugged.removed());
    EXPECT_EQ(recorder.WaitExit(), 3) << "the removal's own code, " << recorder.Stderr();

    const std::vector<LogLine> lines = Log();
    const auto removed = std::find_if(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.message == "KM7Tデバイスが取り外されました。";
    });
    ASSERT_NE(removed, lines.end()) << Dump(lines);
    EXPECT_EQ(removed->number, -1);
    EXPECT_EQ(lines.back().message, "アプリ終了") << Dump(lines);
    EXPECT_EQ(lines.back().number, 0);
    EXPECT_NE(recorder.Stderr().find("KM7Tデバイスが取り外されました。"), std::string::npos)
        << recorder.Stderr();
    EXPECT_FALSE(BlockExists());
}

TEST_F(e2e, WithoutTheAdapterStartUpEndsWithAMessage) {
    Child* recorder = nullptr;
    {
        const UnpluggedAdapter unplugged;
        ASSERT_TRUE(unplugged.removed());
        recorder = &StartRecorder();
        EXPECT_EQ(recorder->WaitExit(), 1) << recorder->Stderr();
    }
    EXPECT_NE(recorder->Stderr().find("KM7Tデバイスが接続されていません。"), std::string::npos)
        << recorder->Stderr();

    // The enumeration found no adapter, so it was never opened.
    const std::vector<LogLine> lines = Log();
    EXPECT_TRUE(Has(lines, "CQVMKM7TRecorder保存先フォルダセット")) << Dump(lines);
    EXPECT_FALSE(Has(lines, "ChDeviceOpen()　に失敗しました")) << Dump(lines);
    EXPECT_FALSE(Has(lines, "メッセージ用ウィンドウ設定完了")) << Dump(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.number == -8 && l.message.rfind("KM7Tデバイスが接続されていません。", 0) == 0;
    })) << Dump(lines);
    EXPECT_FALSE(BlockExists());
}

TEST_F(e2e, SigtermWhileIdleEndsTheRunInOrder) {
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));

    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
    const std::vector<LogLine> lines = Log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message, "アプリ終了") << Dump(lines);
    EXPECT_EQ(lines.back().number, 0);
    EXPECT_FALSE(BlockExists());
}

// G.711 μ-law byte to a 16-bit sample.
int MuLawSample(std::uint8_t byte) {
    const int u = ~byte & 0xFF;
    const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return (u & 0x80) ? 0x84 - magnitude : magnitude - 0x84;
}

// The largest sample magnitude of a recording's frames: 16-bit PCM or 8-bit
// μ-law with the recorder's 44- or 46-byte header (0 for anything else).
int PeakOfWav(const std::string& bytes) {
    if (bytes.size() < 46) return 0;
    const int tag = static_cast<std::uint8_t>(bytes[20]);
    int peak = 0;
    if (tag == 1) {
        for (const std::int16_t v : WavSamples(bytes)) peak = std::max(peak, std::abs(static_cast<int>(v)));
    } else if (tag == 7) {
        for (const char byte : WavData(bytes))
            peak = std::max(peak, std::abs(MuLawSample(static_cast<std::uint8_t>(byte))));
    }
    return peak;
}

struct DeliveryCase {
    const char* name;
    bool ftp;
    int recFormat;  // 0: 16-bit PCM (32,000 bytes a second), 1: μ-law (16,000)
};

class FedCall : public RecorderRun, public ::testing::WithParamInterface<DeliveryCase> {};

// A call played into the virtual adapter is detected, recorded, stopped by
// the silence after it and delivered under its final name.
TEST_P(FedCall, InModeZeroEndsAsANamedRecordingHoldingTheSpeech) {
    std::unique_ptr<test::FtpTestServer> server;
    std::string ini =
        "[DevInfoRecCond]\r\nRecMode=0\r\nRecTimesMin=1\r\nRecTimesMax=60\r\n"
        "RecStopInterval=1\r\nRecFormat=" + std::to_string(GetParam().recFormat) +
        "\r\n[RecFileInfo]\r\nRecFilePreRemark=e2e\r\n";
    if (GetParam().ftp) {
        server = std::make_unique<test::FtpTestServer>(test::FtpTls::None,
                                                       std::vector<std::string>{});
        ini += "SaveLocation=1\r\n[FTPServerInfo]\r\nFtpIPAddress=127.0.0.1\r\nFtpPort=" +
               std::to_string(server->port()) + "\r\nFtpUserName=" + server->user() +
               "\r\nFtpPassword=" + server->password() +
               "\r\nFtpFolder=/\r\nFtpPassive=1\r\nFtpTimeOut=10\r\nFtpsMode=0\r\n";
    }
    WriteIni(ini);
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));

    const auto fed = std::chrono::steady_clock::now();
    ASSERT_EQ(VirtualAdapter("feed", "'Hello, this is a recorded test call. Thank you for waiting.'"), 0);

    const fs::path folder = GetParam().ftp ? server->root() : work;
    fs::path delivered;
    const bool found = WaitUntil(
        [&] {
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (name.size() > 4 && name.ends_with("_STEREO_e2e.wav")) delivered = e.path();
            }
            // Delivered once the temporary folder is empty again.
            return !delivered.empty() && fs::is_empty(work / "rectmp");
        },
        30s);
    ASSERT_TRUE(found) << "no recording delivered\nstderr: " << recorder.Stderr()
                       << "\nlog:" << Dump(Log());
    const auto done = std::chrono::steady_clock::now();
    // About 4 s of speech, 0.8 s until the detection calls it ended, then
    // RecStopInterval + 0.5 s.
    std::cout << "call start to delivered file: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(done - fed).count()
              << " ms\n";

    // 00123-<start>_<start>_123_0_0_STEREO_e2e.wav, the start time twice.
    const std::string name = delivered.filename().string();
    EXPECT_EQ(name.rfind("00123-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("00123-20261214090000_20261214090000_123_0_0_STEREO_e2e.wav")
                               .size()) << name;
    EXPECT_EQ(name.substr(6, 14), name.substr(21, 14)) << name;

    const std::string bytes = test::ReadBytes(delivered);
    EXPECT_EQ(static_cast<int>(bytes[20]), GetParam().recFormat == 0 ? 1 : 7) << "format tag";
    // Speech of a few seconds, the silence after it cut down to what the
    // voice detection needed to notice the end.
    const std::size_t perSecond = GetParam().recFormat == 0 ? 32000 : 16000;
    EXPECT_GT(bytes.size(), perSecond * 2) << name;
    EXPECT_LT(bytes.size(), perSecond * 10) << name;
    // The default recording volumes record the line (fed with -1 dBFS
    // peaks, about 29,000) as it is.
    EXPECT_GT(PeakOfWav(bytes), 25000) << "the recording is not at the line's level";

    const std::vector<LogLine> lines = Log();
    EXPECT_TRUE(Has(lines, "音声検知による自動録音処理開始")) << Dump(lines);
    EXPECT_TRUE(Has(lines, "自動録音停止メッセージ送信：PostMessage CMD_KM7T_RecStopCMD"))
        << Dump(lines);
    EXPECT_TRUE(Has(lines, "録音ファイル登録処理終了")) << Dump(lines);
    {
        const BlockView block;
        ASSERT_NE(block.get(), nullptr);
        EXPECT_EQ(LoadWord(block.get()->nRecordingState), 0);
    }
    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
}

INSTANTIATE_TEST_SUITE_P(e2e, FedCall,
                         ::testing::Values(DeliveryCase{"LocalFolderPcm", false, 0},
                                           DeliveryCase{"FtpServerMuLaw", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// km7tctl start and stop reach recording control like its own timers.
TEST_F(e2e, StartAndStopCommandsOfAnotherProgramRecordAndRegister) {
    WriteIni("[DevInfoRecCond]\r\nRecMode=2\r\nRecTimesMin=0\r\n[RecFileInfo]\r\n");
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));

    EXPECT_EQ(Ctl("start"), 0);
    ASSERT_TRUE(WaitUntil([&] {
        const BlockView block;
        return block.get() && LoadWord(block.get()->nRecordingState) == 2;
    })) << Dump(Log());
    EXPECT_EQ(Ctl("stop"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Has(Log(), "録音ファイル登録処理終了"); })) << Dump(Log());
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().extension() == ".wav") return true;
        return false;
    })) << Dump(Log());
    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();
}

// ---- Recordings left in the temporary folder ---------------------------------

// A recording as the capture engine leaves it (mu-law, `seconds` long).
std::string Recording(int seconds) {
    const std::uint32_t length = static_cast<std::uint32_t>(seconds) * 16000;
    const auto header = WavHeader(WaveFormatRecord{7, 2, 8000, 16000, 2, 8, 0}, length);
    return std::string(header.begin(), header.end()) + std::string(length, '\x7f');
}

// The files of a folder that end in ".wav", with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> WavFiles(const fs::path& folder) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".wav") files.emplace_back(e.path().filename(), e.file_size(ec));
    std::sort(files.begin(), files.end());
    return files;
}

std::string StatusLine(const std::string& status, const std::string& key) {
    const std::size_t at = status.find(key + ": ");
    return at == std::string::npos ? "<missing>" : status.substr(at, status.find('\n', at) - at);
}

// km7tctl counts the recordings that wait from the temporary folder itself:
// not the one being recorded, not what is no recording; the file a quit
// during the call leaves counts at the next run.
TEST_F(e2e, StatusCountsTheWaitingRecordingsButNotTheOneBeingRecorded) {
    WriteIni("[DevInfoRecCond]\r\nRecMode=2\r\nRecTimesMin=0\r\n[RecFileInfo]\r\n"
             "AutoRetransfer=0\r\n");
    const fs::path temp = work / "rectmp";
    fs::create_directories(temp);
    test::WriteBytes(temp / "00123-20261213170000_20261213170000_123_0_0_STEREO_.wav", Recording(2));
    test::WriteBytes(temp / "00123-20261213171500_20261213171500_123_0_0_STEREO_e2e.wav", Recording(1));
    test::WriteBytes(temp / "notes.txt", "not a recording");
    Child& recorder = StartRecorder();
    ASSERT_TRUE(ReachesIdle(recorder));
    std::string status;
    EXPECT_EQ(Ctl("status", &status), 0);
    EXPECT_EQ(StatusLine(status, "配信待ちファイル"), "配信待ちファイル: 2") << status;

    EXPECT_EQ(Ctl("start"), 0);
    ASSERT_TRUE(WaitUntil([&] { return WavFiles(temp).size() == 3; })) << Dump(Log());
    EXPECT_EQ(Ctl("status", &status), 0);
    EXPECT_NE(status.find("状態: 録音中\n"), std::string::npos) << status;
    EXPECT_EQ(StatusLine(status, "配信待ちファイル"), "配信待ちファイル: 2") << status;
    EXPECT_EQ(Ctl("quit"), 0);  // during the call
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();

    Child& next = StartRecorder();
    ASSERT_TRUE(WaitUntil([&] {
        const auto lines = Log();
        return std::count(lines.begin(), lines.end(), LogLine{kIdleLine, 0}) == 2 || next.Ended();
    })) << Dump(Log());
    EXPECT_EQ(Ctl("status", &status), 0);
    EXPECT_EQ(StatusLine(status, "配信待ちファイル"), "配信待ちファイル: 3") << status;
    EXPECT_EQ(WavFiles(work).size(), 0u) << "AutoRetransfer=0 leaves them";
    EXPECT_EQ(Ctl("quit"), 0);
    EXPECT_EQ(next.WaitExit(), 0) << next.Stderr();
}

// kill -9 during a call: the capture file is a valid recording up to its
// last second, and the next start delivers it under its capture name.
TEST_F(e2e, TheRecordingOfAKilledRunIsDeliveredAtTheNextStart) {
    WriteIni("[DevInfoRecCond]\r\nRecMode=2\r\nRecTimesMin=0\r\n");
    const fs::path temp = work / "rectmp";
    Child& killed = StartRecorder();
    ASSERT_TRUE(ReachesIdle(killed));
    EXPECT_EQ(Ctl("start"), 0);
    // At least two seconds written (mu-law, 16,000 bytes a second).
    ASSERT_TRUE(WaitUntil([&] {
        const auto files = WavFiles(temp);
        return files.size() == 1 && files[0].second >= kWavHeaderSize + 32000;
    })) << Dump(Log());
    const std::string name = WavFiles(temp)[0].first;
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    EXPECT_EQ(killed.WaitExit(), 128 + SIGKILL);

    Child& next = StartRecorder();
    // Delivered once the window has heard the mover's end (the file is in
    // place a moment before that).
    const bool delivered = WaitUntil([&] {
        return next.Ended() || (fs::exists(work / name) && WavFiles(temp).empty() &&
                                Has(Log(), "未配信ファイルを再配信しました。" + name));
    });
    ASSERT_TRUE(delivered && !next.Ended()) << next.Stderr() << Dump(Log());
    WaveFormatRecord format{};
    std::uint32_t riff = 0, data = 0;
    ASSERT_TRUE(ReadWavHeader(work / name, format, riff, data));
    EXPECT_EQ(format.wFormatTag, 7);
    EXPECT_GE(data, 32000u);
    EXPECT_LE(data, fs::file_size(work / name) - kWavHeaderSize);
    const std::vector<LogLine> lines = Log();
    EXPECT_TRUE(Has(lines, "未配信ファイルの再配信を開始します。1 件")) << Dump(lines);
    EXPECT_TRUE(Has(lines, "未配信ファイルを再配信しました。" + name)) << Dump(lines);
    std::string status;
    EXPECT_EQ(Ctl("status", &status), 0);
    EXPECT_EQ(StatusLine(status, "配信待ちファイル"), "配信待ちファイル: 0") << status;
    EXPECT_EQ(Ctl("quit"), 0);
    const int code = next.WaitExit();
    EXPECT_EQ(code, 0) << next.Stderr();
    DrillRow("kill -9 during a call: valid WAV delivered at the next start (" +
                 std::to_string(fs::file_size(work / name)) + " bytes)",
             "log: 未配信ファイルを再配信しました。", code);
}

// The variables of a child's environment, one line each, as env(1) prints them.
std::vector<std::string> EnvLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c != '\n') {
            line += c;
        } else {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// SetEnv reaches the children spawned after it, a variable the fixture set
// as well as a new one, and leaves every other variable as it was.
TEST_F(e2e, SetEnvChangesTheEnvironmentOfLaterChildrenOnly) {
    Child& before = Spawn({"/usr/bin/env"});
    ASSERT_EQ(before.WaitExit(), 0) << before.Stderr();
    const std::vector<std::string> old = EnvLines(before.Stdout());

    const fs::path otherHome = m_root / "other";
    SetEnv("HOME", otherHome.string());            // set by the fixture
    SetEnv("KM7T_E2E_PROBE", "first");             // new
    SetEnv("KM7T_E2E_PROBE", "a=b c");             // new, then replaced
    SetEnv("KM7T_E2E", "prefix of another name"); // not KM7T_E2E_PROBE
    Child& after = Spawn({"/usr/bin/env"});
    ASSERT_EQ(after.WaitExit(), 0) << after.Stderr();
    const std::vector<std::string> now = EnvLines(after.Stdout());

    struct Expected {
        const char* name;
        std::string before;  // "" when absent
        std::string after;
    };
    const Expected cases[] = {
        {"HOME", userHome.string(), otherHome.string()},
        {"KM7T_E2E_PROBE", "", "a=b c"},
        {"KM7T_E2E", "", "prefix of another name"},
        {"XDG_RUNTIME_DIR", runtime.string(), runtime.string()},
    };
    const auto values = [](const std::vector<std::string>& vars, const std::string& name) {
        std::vector<std::string> found;
        for (const std::string& var : vars)
            if (var.rfind(name + "=", 0) == 0) found.push_back(var.substr(name.size() + 1));
        return found;
    };
    for (const Expected& e : cases) {
        const auto was = values(old, e.name);
        const auto is = values(now, e.name);
        EXPECT_EQ(was, e.before.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{e.before}) << e.name;
        EXPECT_EQ(is, std::vector<std::string>{e.after}) << e.name;
    }

    // Nothing else changed: the old list less HOME equals the new one less
    // the variables set here.
    const auto without = [](std::vector<std::string> vars,
                            std::initializer_list<std::string> names) {
        std::erase_if(vars, [&](const std::string& var) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return var.rfind(n + "=", 0) == 0;
            });
        });
        std::sort(vars.begin(), vars.end());
        return vars;
    };
    EXPECT_EQ(without(old, {"HOME"}), without(now, {"HOME", "KM7T_E2E_PROBE", "KM7T_E2E"}));
}

}  // namespace
}  // namespace km7t::e2etest
