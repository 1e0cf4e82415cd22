#pragma once
// The program's one connection to the sound server, shared by everything
// that talks to it (the device lists, capture, playback, the default
// device): one libpulse thread and one client on the server, however many
// users there are.
//
// The connection lives while a user holds it; the last user to let go of it
// disconnects it. A connection that failed (the server ended or restarted)
// is never handed out again: the next Acquire connects afresh, while users
// still holding the failed one see their waits fail and their streams fail,
// as before, until they acquire again.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/PulseContext.h"

namespace km7t {

// The name the server shows for the recorder's connection.
inline constexpr std::string_view kRecorderClientName = "KM-7T recorder";

class PulseConnection {
public:
    // The connection in use, or a new one named `clientName` (an existing
    // connection keeps its name) when there is none or it has failed;
    // connecting waits at most `timeout`. Never null: when the server cannot
    // be reached the result is not ready and says why (IsReady, error), and
    // it is not shared.
    //
    // Any thread but libpulse's own. Callers that come at the same time wait
    // for one another while a connection is being made (at most `timeout`).
    // The last reference must not be dropped on libpulse's thread (its
    // callbacks): the connection's end waits for that thread.
    static std::shared_ptr<PulseContext> Acquire(
        std::string_view clientName = kRecorderClientName,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // For a user that keeps the connection between its calls in `held`: the
    // held connection while it is ready, else a fresh one from Acquire (a
    // failed one is let go of). Null with `error` set when the server cannot
    // be reached.
    static PulseContext* Keep(std::shared_ptr<PulseContext>& held,
                              std::chrono::milliseconds timeout, std::string& error);
};

}  // namespace km7t
