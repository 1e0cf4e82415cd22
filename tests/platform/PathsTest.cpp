/*
 * Tests how the recorder's files and folders are chosen from the program path, the parsed options
 * and the environment. ParseCommandLine supplies the options and Env a fixed set of variables, so
 * what ResolvePaths returns does not depend on the real environment. An option beats a KM7T_
 * variable, which beats the defaults, and the defaults depend on whether the program folder can be
 * written.
 */
#include <gtest/gtest.h>

#include <map>

#include "TestSupport.h"
#include "platform/Paths.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

// The map is captured by value, so the look-up stays valid after the argument is gone. A variable
// set to an empty string counts as unset.
EnvLookup Env(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
}

TEST(Paths, CommandLineOptions) {
    CommandLine c = ParseCommandLine({"--home", "/h", "--work=/w", "--headless"});
    EXPECT_EQ(c.home, fs::path("/h"));
    EXPECT_EQ(c.work, fs::path("/w"));
    EXPECT_EQ(c.rest, std::vector<std::string>{"--headless"});
    EXPECT_TRUE(c.error.empty());
    // An option without a value and one with an empty value both end in an error.
    EXPECT_FALSE(ParseCommandLine({"--work"}).error.empty());
    EXPECT_FALSE(ParseCommandLine({"--home="}).error.empty());
}

TEST(Paths, WritableProgramFolderHoldsIniAndLog) {
    test::TempDir dir;
    // The program file itself is not created: a writable folder is enough, and the INI file takes
    // the program's name.
    const fs::path exe = dir / "QVMKM7TRecorderEx";
    const FolderPaths p = ResolvePaths(exe, {}, Env({{"HOME", "/home/op"}}));
    EXPECT_EQ(p.programDir, dir.path());
    EXPECT_EQ(p.iniFile, dir / "QVMKM7TRecorderEx.ini");
    EXPECT_EQ(p.logDir, dir / "log");
    EXPECT_EQ(p.workDir, fs::path("/home/op/KM7T"));
    EXPECT_EQ(p.tempDir, fs::path("/home/op/KM7T/rectmp"));
    EXPECT_EQ(p.monitorDir, fs::path("/home/op/KM7T/monitor"));
}

TEST(Paths, UnwritableProgramFolderFallsBackToXdgFolders) {
    // A folder that cannot be written (tests run as root, who may write
    // anywhere that exists, so the folder does not exist).
    const fs::path exe = "/nonexistent-km7t/QVMKM7TRecorderEx";
    FolderPaths p = ResolvePaths(exe, {}, Env({{"HOME", "/home/op"}}));
    EXPECT_EQ(p.iniFile, fs::path("/home/op/.config/km7t/QVMKM7TRecorderEx.ini"));
    EXPECT_EQ(p.logDir, fs::path("/home/op/.local/state/km7t/log"));
    p = ResolvePaths(exe, {}, Env({{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/cfg"},
                                   {"XDG_STATE_HOME", "/state"}}));
    EXPECT_EQ(p.iniFile, fs::path("/cfg/km7t/QVMKM7TRecorderEx.ini"));
    EXPECT_EQ(p.logDir, fs::path("/state/km7t/log"));
}

TEST(Paths, OptionsBeatEnvironmentWhichBeatsDefaults) {
    const fs::path exe = "/nonexistent-km7t/QVMKM7TRecorderEx";
    const auto env = Env({{"HOME", "/home/op"}, {"KM7T_HOME", "/envhome"}, {"KM7T_WORK", "/envwork"}});
    FolderPaths p = ResolvePaths(exe, {}, env);
    // KM7T_HOME is used as it stands, without the km7t subfolder that the XDG folders get.
    EXPECT_EQ(p.iniFile, fs::path("/envhome/QVMKM7TRecorderEx.ini"));
    EXPECT_EQ(p.logDir, fs::path("/envhome/log"));
    EXPECT_EQ(p.workDir, fs::path("/envwork"));

    // The trailing slash leaves no trace: /srv/w/ gives /srv/w/rectmp.
    p = ResolvePaths(exe, ParseCommandLine({"--home", "/opt/h", "--work", "/srv/w/"}), env);
    EXPECT_EQ(p.iniFile, fs::path("/opt/h/QVMKM7TRecorderEx.ini"));
    EXPECT_EQ(p.tempDir, fs::path("/srv/w/rectmp"));
}

}  // namespace
}  // namespace km7t
