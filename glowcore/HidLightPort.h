#pragma once
// A Busylight reached through hidapi's hidraw back end (/dev/hidraw*). The
// user needs write access to the device node; see README.md for the udev rule.
#include "ILightPort.h"

struct hid_device_;

namespace Glowcore {

class HidLightPort final : public ILightPort {
public:
    HidLightPort() = default;
    ~HidLightPort() override;
    HidLightPort(const HidLightPort&) = delete;
    HidLightPort& operator=(const HidLightPort&) = delete;

    bool Open() override;
    bool IsOpen() const override { return m_device != nullptr; }
    bool Write(const Report& report) override;
    void Close() override;

private:
    hid_device_* m_device = nullptr;
};

}  // namespace Glowcore
