#pragma once
// Where Glowlink's trace lines go. By default nowhere, or to stderr when the
// environment variable GLOWLINK_TRACE is "1". A program or a test may install
// its own sink; lines are handed to it one at a time (never two at once), on
// the thread that made the call, so the sink must not call Glowlink itself.
#include <functional>
#include <string_view>

#include "glowlink/GlowlinkExport.h"

namespace glowlink {

using TraceSink = std::function<void(std::string_view line)>;

// Installs `sink` for the whole process; an empty sink restores the default.
GLOWLINK_API void SetTraceSink(TraceSink sink);

}  // namespace glowlink
