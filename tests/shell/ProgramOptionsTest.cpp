// --help and --version of the two installed programs, run as built: each
// prints its text, ends with 0 and leaves no trace (no INI file, log, lock or
// work folder), without a display.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "km7t/Version.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

// The exit code stays -1 when the program could not be run or did not end by itself, so a
// default-made result can never pass for success.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads until the other end is closed or a read fails, then closes the descriptor, which the
// caller must not use again.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(fd);
    return text;
}

// Runs `program option` with only the given environment (no DISPLAY).
ProgramRun RunProgram(const std::string& program, const std::string& option,
                      std::vector<std::string> environment) {
    // In each pair, index 0 is the reading end and index 1 the writing end.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        // execve needs lists that end in a null pointer and takes non-const character pointers,
        // hence the casts; the strings themselves are not changed here.
        std::vector<char*> argv{const_cast<char*>(program.c_str()),
                                const_cast<char*>(option.c_str()), nullptr};
        std::vector<char*> envp;
        // The pointers lead into the strings of the by-value parameter, which stay in place until
        // execve has replaced the child.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    // The parent has closed its writing ends by now. With one still open, these reads would never
    // see the end of the output.
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal counts as -1, and one that could not be executed gives the
    // child's 127.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Case {
    const char* program;
    const char* option;
    // Lines the output holds; @HOME@ stands for the test's home folder.
    std::vector<std::string> lines;
};

// Names the case in test listings ("km7tctl --help").
void PrintTo(const Case& c, std::ostream* os) {
    *os << fs::path(c.program).filename().string() << ' ' << c.option;
}

class ProgramOptions : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramOptions, PrintAndEndWithoutTouchingAnything) {
    const Case& c = GetParam();
    test::TempDir dir;
    fs::create_directory(dir / "run");
    const std::string home = (dir / "home").string();
    // Every folder the programs are told of lies inside the temporary folder, so anything they
    // make there shows up in the listing below. Leaving DISPLAY out makes a program that needs a
    // display fail.
    const ProgramRun run = RunProgram(
        c.program, c.option,
        {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(), "KM7T_HOME=" + home,
         "KM7T_WORK=" + (dir / "work").string(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
         "XDG_CONFIG_HOME=" + (dir / "config").string(),
         "XDG_STATE_HOME=" + (dir / "state").string()});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Copied on purpose, since the placeholder is replaced in the copy and the test parameter is
    // const.
    for (std::string line : c.lines) {
        if (const auto at = line.find("@HOME@"); at != std::string::npos) line.replace(at, 6, home);
        // The appended newline demands that the output line ends where the expected text does;
        // what stands before it on that line is not checked.
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n"
                                                                << run.out;
    }
    // Nothing made: only the empty runtime folder the test made itself.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        left.push_back(entry.path().lexically_relative(dir.path()).string());
    // The home folder was named but not made by the test, so its appearance would also fail this
    // comparison.
    EXPECT_EQ(left, std::vector<std::string>{"run"});
}

const std::string kRecorderVersion = std::string("QVMKM7TRecorderEx ") + kVersion;
const std::string kCtlVersion = std::string("km7tctl ") + kVersion;

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, ProgramOptions,
    ::testing::Values(Case{KM7T_RECORDER, "--version", {kRecorderVersion}},
                      Case{KM7T_RECORDER,
                           "--help",
                           {"usage: QVMKM7TRecorderEx [--headless] [--home DIR] [--work DIR]",
                            "  INI file     @HOME@/QVMKM7TRecorderEx.ini",
                            "  log folder   @HOME@/log", "exit codes:", "  2  bad command line",
                            "  3  the adapter was removed (a supervisor may start the recorder again"}},
                      Case{KM7TCTL, "--version", {kCtlVersion}},
                      Case{KM7TCTL,
                           "--help",
                           {"usage: km7tctl status [--json|--raw] | start | stop | quit",
                            "  status --json  the same as one JSON object, for programs",
                            "  /dev/shm/Palomera", "exit codes:", "  2  bad command line"}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names. Skipping the two
        // dashes turns km7tctl with --help into "km7tctl_help", and the loop replaces whatever
        // else does not fit.
        std::string name = fs::path(info.param.program).filename().string() + "_" +
                           std::string(info.param.option + 2);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
}  // namespace km7t
