#pragma once
// The fixture of the end-to-end tests: QVMKM7TRecorderEx --headless runs as a
// process of its own against the virtual adapter's private PulseAudio daemon
// (the CTest fixture km7t_va), and km7tctl reaches it as another program
// would. Each test gives the program fresh home, work and runtime folders, so
// a run never meets the lock, socket or files of a user's own recorder.
//
// The shared block "/Palomera" and the single-instance lock exist once per
// machine and user. So every test runs through tests/support/isolated-run, in
// a mount namespace of its own with a private /dev/shm, runtime folder and
// home: a recorder in use on this machine, or the block a crashed one left,
// neither stops a test nor is touched by it. A test run any other way fails
// with the reason; it never steps aside. A test whose program had to be killed
// removes the block the program could not remove itself.
//
// The including target defines KM7T_RECORDER_EXE and KM7T_CTL_EXE.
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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "LogReader.h"
#include "settings/SettingsRecord.h"

extern char** environ;

namespace km7t::e2etest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait of these tests is bounded by this.
inline constexpr std::chrono::milliseconds kLimit = 10s;

inline constexpr const char* kIdleLine = "CQVMKM7TRecorderアイコン準備";
inline constexpr const char* kAdapterName = "KM-7T_00123";

template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = kLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
}

inline bool BlockExists() {
    const int fd = ::shm_open(kSharedBlockName, O_RDONLY, 0);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != ENOENT;  // there, but not ours to open
}

// Runs a subcommand of the virtual-adapter script on the fixture's daemon.
// `extra` is appended after the folder, as the script's arguments follow it.
inline int VirtualAdapter(const std::string& command, const std::string& extra = {}) {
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

inline bool Has(const std::vector<LogLine>& lines, std::string_view message) {
    return test::HasLine(lines, message);
}

// The value of `key` in the INI text (keys are unique across its sections).
inline std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<missing>";
}

// The "data" chunk of a WAV file's bytes (empty when there is none).
inline std::string_view WavData(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return {};
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        for (int k = 3; k >= 0; --k) size = size << 8 | static_cast<std::uint8_t>(bytes[at + 4 + k]);
        if (bytes.compare(at, 4, "data") == 0)
            return std::string_view(bytes).substr(at + 8, std::min<std::size_t>(size, bytes.size() - at - 8));
        at += 8 + std::size_t{size} + (size & 1);
    }
    return {};
}

// The interleaved 16-bit samples of a PCM WAV file's bytes.
inline std::vector<std::int16_t> WavSamples(const std::string& bytes) {
    const std::string_view data = WavData(bytes);
    std::vector<std::int16_t> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(data[2 * i]) |
                                               static_cast<std::uint8_t>(data[2 * i + 1]) << 8);
    return samples;
}

// One row of tools/fault-drill's table, when the drill runs the test: the
// scenario (the test's name), what was kept, what the operator was told and
// the program's exit code.
inline void DrillRow(const std::string& kept, const std::string& told, int exitCode) {
    const char* table = std::getenv("KM7T_DRILL_TABLE");
    if (!table) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::ofstream(table, std::ios::app)
        << info->name() << '\t' << kept << '\t' << told << '\t' << exitCode << '\n';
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
        ASSERT_NE(std::getenv("KM7T_ISOLATED"), nullptr)
            << "run through ctest: tests/support/isolated-run gives the test its own /dev/shm, "
               "where no other recorder's block "
            << kSharedBlockName << " can be";
        // The private /dev/shm starts empty: a block here is one an earlier
        // test of this same process left behind.
        ASSERT_FALSE(BlockExists()) << kSharedBlockName << " exists before the recorder started";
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

    // Sets `name` to `value` in the environment of the children spawned from
    // now on, replacing a value the variable had. Call it after SetUp (in the
    // test, or in a derived fixture's SetUp after this one's).
    void SetEnv(const std::string& name, const std::string& value) {
        const std::string prefix = name + "=";
        const auto it = std::find_if(m_env.begin(), m_env.end(), [&](const std::string& var) {
            return var.compare(0, prefix.size(), prefix) == 0;
        });
        if (it != m_env.end())
            *it = prefix + value;
        else
            m_env.push_back(prefix + value);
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

}  // namespace km7t::e2etest
