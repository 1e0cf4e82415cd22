#pragma once
// The recorder's bridge to the light component (libGlowcore.so, or the file
// named by the environment variable GLOWLINK_CORE), which is loaded with
// dlopen the first time WuBlInit needs it and stays loaded.
//
// A CUpperBLSdk is 4 bytes: the value of a handle that finds one component
// object again in a process-wide handle table. It has no constructor of its
// own, so the recorder can embed it by value; value-initialise it
// (`CUpperBLSdk light{};`) so that the handle is 0, which names no object,
// until WuBlInit sets it. Copies made by assignment refer to the same
// component object.
//
// Every method writes "In <method>" before and "Out <method>" after its
// component call to the trace sink (GlowlinkTrace.h). When the component
// cannot be loaded, or the handle names no object, the call is skipped, one
// more trace line between the two says why, and the method returns as if the
// light were absent: WuIsBlConnect 0, the others 0. Nothing is thrown.
//
// WuBlInit releases the object the field referred to if WuBlUnInit has ended
// it, so that a set-up after a close does not leave the old object behind;
// copies still holding that handle then find nothing and do nothing.
//
// Callable from any thread; Glowlink adds no lock around the component calls
// (the component serialises them itself).
#include <cstdint>

#include "glowlink/GlowlinkExport.h"

class GLOWLINK_API CUpperBLSdk {
public:
    CUpperBLSdk& operator=(const CUpperBLSdk& other);
    CUpperBLSdk& operator=(CUpperBLSdk&& other);

    // Makes a fresh component object and starts it. Returns 0.
    int WuBlInit();
    // Ends the use of the light; the handle keeps referring to the object.
    // Returns 0.
    int WuBlUnInit();
    // Non-zero (the component's answer, unchanged) when the light is
    // connected, 0 when it is not.
    int WuIsBlConnect();
    // Lights the light in colour code `colour` (1, 2 or 3). Returns 0.
    int WuLightOn(int colour);
    // Returns 0.
    int WuLightOff();

private:
    std::int32_t m_handle;
};

static_assert(sizeof(CUpperBLSdk) == 4);
