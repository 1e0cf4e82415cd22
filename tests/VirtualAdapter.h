#pragma once
// The virtual adapter from tests that run under its CTest fixture
// (KM7T_VIRTUAL_ADAPTER and KM7T_VA_DIR are set by the fixture).
#include <cstdlib>
#include <string>

namespace km7t::test {

// Runs a subcommand of the virtual-adapter script on the fixture's daemon;
// `arguments` follow the folder, as shell words. -1 outside the fixture.
inline int VirtualAdapter(const std::string& command, const std::string& arguments = "") {
    const char* script = std::getenv("KM7T_VIRTUAL_ADAPTER");
    const char* dir = std::getenv("KM7T_VA_DIR");
    if (!script || !dir) return -1;
    const std::string line =
        std::string("'") + script + "' " + command + " '" + dir + "' " + arguments;
    return std::system(line.c_str());
}

// Plugs the adapter in again however the test ends.
struct RestoreAdapter {
    ~RestoreAdapter() { VirtualAdapter("restore"); }
};

}  // namespace km7t::test
