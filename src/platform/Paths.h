#pragma once
// Where the recorder keeps its files.
//
//  - Program folder: the folder of the running executable. The INI file
//    ("<program name>.ini") and the "log" folder sit there when that folder is
//    writable; otherwise the INI goes to $XDG_CONFIG_HOME/km7t (default
//    ~/.config/km7t) and "log" to $XDG_STATE_HOME/km7t (default
//    ~/.local/state/km7t). `--home DIR` (or KM7T_HOME) puts both in DIR.
//  - Work folder: $HOME/KM7T, moved by `--work DIR` (or KM7T_WORK); the
//    temporary folder "rectmp" and the monitor folder "monitor" sit in it.
//    The defaults of RecFileLocalPcFolder and MonitorSysFolder follow it.
// A command-line option beats the environment variable.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km7t {

struct FolderPaths {
    std::filesystem::path programDir;  // folder of the executable
    std::filesystem::path iniFile;     // the recorder's INI file
    std::filesystem::path logDir;      // the daily log folder ("log")
    std::filesystem::path workDir;     // "C:\KM7T" of the Windows program
    std::filesystem::path tempDir;     // workDir/rectmp
    std::filesystem::path monitorDir;  // workDir/monitor
};

struct CommandLine {
    std::optional<std::filesystem::path> home;  // --home DIR
    std::optional<std::filesystem::path> work;  // --work DIR
    std::vector<std::string> rest;               // everything not understood here
    std::string error;                           // set when an option lacks its value
};

// Reads `--home DIR`, `--home=DIR`, `--work DIR`, `--work=DIR`.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Looks up an environment variable; nullopt when unset or empty.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
EnvLookup ProcessEnvironment();

// The path of the running executable (/proc/self/exe).
std::filesystem::path ExecutablePath();

FolderPaths ResolvePaths(const std::filesystem::path& executable, const CommandLine& cmd,
                         const EnvLookup& env);

}  // namespace km7t
