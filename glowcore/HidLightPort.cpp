#include "HidLightPort.h"

#include <hidapi.h>

#include <string>

namespace Glowcore {
namespace {

// The device path of the first light plugged in, empty when there is none.
std::string FindLight() {
    // hid_enumerate filters by vendor (product 0 = any); the second call
    // finds the first model, which carries its USB chip's vendor id 0x04D8.
    for (const unsigned short vendor : {kBusylightVendorId, kFirstBusylightVendorId}) {
        hid_device_info* list = hid_enumerate(vendor, 0);
        std::string path;
        for (const hid_device_info* d = list; d != nullptr && path.empty(); d = d->next) {
            if (IsBusylight(d->vendor_id, d->product_id) && d->path != nullptr) path = d->path;
        }
        hid_free_enumeration(list);
        if (!path.empty()) return path;
    }
    return {};
}

}  // namespace

HidLightPort::~HidLightPort() { Close(); }

bool HidLightPort::Open() {
    if (m_device != nullptr) return true;
    // hid_init is idempotent; hid_exit is never called, as other users of
    // hidapi in the process may still hold devices.
    if (hid_init() != 0) return false;
    const std::string path = FindLight();
    if (path.empty()) return false;
    m_device = hid_open_path(path.c_str());
    return m_device != nullptr;
}

bool HidLightPort::Write(const Report& report) {
    if (m_device == nullptr) return false;
    // The light uses no numbered reports: hidapi wants a leading report id 0.
    unsigned char buffer[kReportSize + 1] = {0};
    for (std::size_t i = 0; i < kReportSize; ++i) buffer[i + 1] = report[i];
    return hid_write(m_device, buffer, sizeof buffer) >= 0;
}

void HidLightPort::Close() {
    if (m_device != nullptr) hid_close(m_device);
    m_device = nullptr;
}

}  // namespace Glowcore
