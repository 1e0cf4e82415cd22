#include "Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace km7t {

namespace fs = std::filesystem;

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cmd;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto take = [&](const char* name, std::optional<fs::path>& slot) {
            const std::string flag = std::string("--") + name;
            if (a == flag) {
                if (i + 1 >= args.size() || args[i + 1].empty()) {
                    cmd.error = flag + " needs a folder";
                } else {
                    slot = fs::path(args[++i]);
                }
                return true;
            }
            if (a.rfind(flag + "=", 0) == 0) {
                const std::string value = a.substr(flag.size() + 1);
                if (value.empty())
                    cmd.error = flag + " needs a folder";
                else
                    slot = fs::path(value);
                return true;
            }
            return false;
        };
        if (take("home", cmd.home) || take("work", cmd.work)) continue;
        cmd.rest.push_back(a);
    }
    return cmd;
}

EnvLookup ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') return std::nullopt;
        return std::string(v);
    };
}

fs::path ExecutablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

namespace {
fs::path HomeDir(const EnvLookup& env) {
    if (auto h = env("HOME")) return fs::path(*h);
    return fs::path("/tmp");
}

fs::path XdgDir(const EnvLookup& env, const char* var, const char* fallback) {
    if (auto v = env(var)) {
        fs::path p(*v);
        if (p.is_absolute()) return p;
    }
    return HomeDir(env) / fallback;
}
}  // namespace

FolderPaths ResolvePaths(const fs::path& executable, const CommandLine& cmd,
                         const EnvLookup& env) {
    FolderPaths p;
    p.programDir = executable.parent_path();
    std::string programName = executable.stem().string();
    if (programName.empty()) programName = "QVMKM7TRecorderEx";
    const std::string iniName = programName + ".ini";

    std::optional<fs::path> home = cmd.home;
    if (!home) {
        if (auto h = env("KM7T_HOME")) home = fs::path(*h);
    }
    if (home) {
        home = fs::absolute(*home).lexically_normal();
        p.iniFile = *home / iniName;
        p.logDir = *home / "log";
    } else if (!p.programDir.empty() && ::access(p.programDir.c_str(), W_OK) == 0) {
        p.iniFile = p.programDir / iniName;
        p.logDir = p.programDir / "log";
    } else {
        p.iniFile = XdgDir(env, "XDG_CONFIG_HOME", ".config") / "km7t" / iniName;
        p.logDir = XdgDir(env, "XDG_STATE_HOME", ".local/state") / "km7t" / "log";
    }

    std::optional<fs::path> work = cmd.work;
    if (!work) {
        if (auto w = env("KM7T_WORK")) work = fs::path(*w);
    }
    // Absolute, so texts and the settings that name the folder stay valid
    // whatever the current directory is later.
    p.workDir = fs::absolute(work ? *work : HomeDir(env) / "KM7T").lexically_normal();
    p.tempDir = p.workDir / "rectmp";
    p.monitorDir = p.workDir / "monitor";
    return p;
}

}  // namespace km7t
