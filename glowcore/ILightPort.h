#pragma once
// The way to one light: the USB device in the component, a recording fake in
// the tests. Not thread-safe; its owner serialises the calls.
#include "BusylightReport.h"

namespace Glowcore {

class ILightPort {
public:
    virtual ~ILightPort() = default;
    // Opens the first light found; true when one is open afterwards.
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    // Sends one report; false when the light did not take it (unplugged).
    virtual bool Write(const Report& report) = 0;
    virtual void Close() = 0;
};

}  // namespace Glowcore
