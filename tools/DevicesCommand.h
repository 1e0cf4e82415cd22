#pragma once
// `km7tctl devices`: what the sound server offers and which device the
// recorder would take as the adapter, and why not the others.
#include <string>
#include <vector>

namespace km7t {

// `args` are the words after "devices" (--home DIR, --work DIR); the INI file
// they lead to gives the AdapterDevice setting. 0 when the server was asked,
// 1 when it cannot be, 2 for a bad command line.
int DevicesCommand(const std::vector<std::string>& args);

}  // namespace km7t
