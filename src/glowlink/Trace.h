#pragma once
// Writes one trace line to the installed sink (internal to the library).
#include <string_view>

namespace glowlink {

void Trace(std::string_view line) noexcept;

}  // namespace glowlink
