// The recorder program end to end: QVMKM7TRecorderEx --headless runs as a
// process of its own against the virtual adapter's private PulseAudio daemon
// (the CTest fixture km7t_va), and km7tctl reaches it as another program
// would. Each test gives the program fresh home, work and runtime folders, so
// a run never meets the lock, socket or files of a user's own recorder.
//
// The shared block "/Palomera" exists once per machine. The tests hold the
// fixture's resource lock, so they run one at a time; a test whose program
// had to be killed removes the block the program could not remove itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "LogReader.h"
#include "support/FtpTestServer.h"
#include "platform/Cp932.h"
#include "settings/SettingsRecord.h"

extern char** environ;

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait of these tests is bounded by this.
constexpr std::chrono::milliseconds kLimit = 10s;

constexpr const char* kIdleLine = "CQVMKM7TRecorderアイコン準備";
constexpr const char* kAdapterName = "KM-7T_00123";

template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = kLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
}

bool BlockExists() {
    const int fd = ::shm_open(kSharedBlockName, O_RDONLY, 0);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != ENOENT;  // there, but not ours to open
}

// Runs a subcommand of the virtual-adapter script on the fixture's daemon.
// `extra` is appended after the folder, as the script's arguments follow it.
int VirtualAdapter(const std::string& command, const std::string& extra = {}) {
    const char* script = std::getenv("KM7T_VIRTUAL_ADAPTER");
    const char* dir = std::getenv("KM7T_VA_DIR");
    if (!script || !dir) return -1;
    std::string line = std::string("'") + script + "' " + command + " '" + dir + "'";
    if (!extra.empty()) line += " " + extra;
    return std::system(line.c_str());
}

// The adapter unplugged for the life of the object; plugged in again at its
// end, whatever the test did in between.
class UnpluggedAdapter {
public:
    UnpluggedAdapter() : m_removed(VirtualAdapter("remove") == 0) {}
    ~UnpluggedAdapter() {
        if (VirtualAdapter("restore") != 0) ADD_FAILURE() << "the adapter could not be restored";
    }
    UnpluggedAdapter(const UnpluggedAdapter&) = delete;
    UnpluggedAdapter& operator=(const UnpluggedAdapter&) = delete;
    bool removed() const { return m_removed; }

private:
    bool m_removed;
};

// A process of the test with its output in files; killed if it still runs
// when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          fs::path out, fs::path err)
        : m_out(std::move(out)), m_err(std::move(err)) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> vars;
        for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = ::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), vars.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
            m_pid = -1;
        }
    }
    ~Child() {
        if (m_pid > 0 && !Ended()) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // True once the process has ended (it is reaped here).
    bool Ended() {
        if (m_pid <= 0 || m_code >= 0) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    // The exit code (128 + signal for a killed process); -1 when it still
    // runs after the limit.
    int WaitExit(std::chrono::milliseconds limit = kLimit) {
        WaitUntil([this] { return Ended(); }, limit);
        return m_code;
    }

    std::string Stdout() const { return test::ReadBytes(m_out); }
    std::string Stderr() const { return test::ReadBytes(m_err); }

private:
    pid_t m_pid = -1;
    int m_code = -1;
    fs::path m_out;
    fs::path m_err;
};

using test::Dump;
using test::LogLine;

bool Has(const std::vector<LogLine>& lines, std::string_view message) {
    return test::HasLine(lines, message);
}

// The value of `key` in the INI text (keys are unique across its sections).
std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<missing>";
}

// A read-only view of the shared block as another program sees it.
class BlockView {
public:
    BlockView() {
        const int fd = ::shm_open(kSharedBlockName, O_RDONLY, 0);
        if (fd < 0) return;
        void* p = ::mmap(nullptr, kSharedBlockSize, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) m_block = static_cast<const SettingsRecord*>(p);
    }
    ~BlockView() {
        if (m_block) ::munmap(const_cast<SettingsRecord*>(m_block), kSharedBlockSize);
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;
    const SettingsRecord* get() const { return m_block; }

private:
    const SettingsRecord* m_block = nullptr;
};

class RecorderRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KM7T_VA_DIR"), nullptr)
            << "run through ctest: the km7t_va fixture starts the virtual adapter";
        if (BlockExists())
            GTEST_SKIP() << "another recorder of this machine holds the shared block "
                         << kSharedBlockName << "; stop it (or remove /dev/shm/Palomera)";
        m_ownsBlockName = true;
        for (const fs::path& dir : {home, work, runtime, config, userHome})
            fs::create_directories(dir);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

        const std::vector<std::pair<std::string, std::string>> own = {
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_CONFIG_HOME", config.string()},
            {"XDG_STATE_HOME", (userHome / "state").string()},
            {"HOME", userHome.string()},
        };
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('='));
            const bool replaced = name == "KM7T_HOME" || name == "KM7T_WORK" ||
                                  std::any_of(own.begin(), own.end(),
                                              [&](const auto& o) { return o.first == name; });
            if (!replaced) m_env.push_back(var);
        }
        for (const auto& [name, value] : own) m_env.push_back(name + "=" + value);
    }

    void TearDown() override {
        m_children.clear();  // kills what still runs
        // A killed recorder could not remove its block; it was ours.
        if (m_ownsBlockName) ::shm_unlink(kSharedBlockName);
    }

    Child& Spawn(const std::vector<std::string>& argv) {
        const std::string n = std::to_string(m_children.size());
        return m_children.emplace_back(argv, m_env, m_root / ("out" + n), m_root / ("err" + n));
    }

    Child& StartRecorder() {
        return Spawn({KM7T_RECORDER_EXE, "--headless", "--home", home.string(), "--work",
                      work.string()});
    }

    // km7tctl `verb`: its exit code, its output into `out`.
    int Ctl(const std::string& verb, std::string* out = nullptr) {
        Child& ctl = Spawn({KM7T_CTL_EXE, verb});
        const int code = ctl.WaitExit();
        if (out) *out = ctl.Stdout();
        return code;
    }

    // Settings the recorder finds at its start (ASCII only: CP932 as is).
    void WriteIni(const std::string& text) const {
        test::WriteBytes(home / "QVMKM7TRecorderEx.ini", text);
    }

    std::string LogBytes() const { return test::LogFolderBytes(home / "log"); }
    std::vector<LogLine> Log() const { return test::ReadLogFolder(home / "log"); }

    // Waits until the recorder's start-up has logged its last step.
    ::testing::AssertionResult ReachesIdle(Child& recorder) {
        WaitUntil([&] { return recorder.Ended() || Has(Log(), kIdleLine); });
        if (Has(Log(), kIdleLine) && !recorder.Ended()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the recorder did not reach idle (exit code " << recorder.WaitExit(0ms)
               << ")\nstderr: " << recorder.Stderr() << "\nlog:" << Dump(Log());
    }

    test::TempDir m_root;
    const fs::path home = m_root / "H";
    const fs::path work = m_root / "W";
    const fs::path runtime = m_root / "run";
    const fs::path config = m_root / "config";
    const fs::path userHome = m_root / "user";

private:
    std::vector<std::string> m_env;
    std::list<Child> m_children;
    bool m_ownsBlockName = false;
};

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
    EXPECT_NE(status.find("録音状態: 0 (待機中)"), std::string::npos) << status;
    EXPECT_NE(status.find(std::string("デバイス名: ") + kAdapterName), std::string::npos) << status;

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
    EXPECT_EQ(recorder.WaitExit(), 0) << recorder.Stderr();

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
    if (bytes.size() < 46 || bytes.compare(0, 4, "RIFF") != 0) return 0;
    const int tag = static_cast<std::uint8_t>(bytes[20]);
    const std::size_t data = bytes.find("data", 36);
    if (data == std::string::npos) return 0;
    int peak = 0;
    if (tag == 1) {
        for (std::size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
            const auto v = static_cast<std::int16_t>(
                static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
    } else if (tag == 7) {
        for (std::size_t i = data + 8; i < bytes.size(); ++i)
            peak = std::max(peak, std::abs(MuLawSample(static_cast<std::uint8_t>(bytes[i]))));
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
    // The default recording volumes scale the line by 0.09 (-21 dB).
    EXPECT_GT(PeakOfWav(bytes), 1000) << "the recording holds no speech";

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

}  // namespace
}  // namespace km7t
