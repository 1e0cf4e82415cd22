/*
 * Pure functions that turn a colour code into a finished report and recognise the light by its USB
 * ids, with no shared state.
 */
#include "BusylightReport.h"

namespace Glowcore {

Colour ColourForCode(int code) {
    switch (code) {
    case 1:
        return {0, 100, 0};
    case 2:
        return {100, 0, 0};
    case 3:
        return {0, 0, 100};
    default:
        return {100, 100, 100};
    }
}

Report BuildLightReport(Colour colour) {
    Report r{};
    r[0] = 0x10;  // jump to step 0: the step repeats itself, a steady light
    r[2] = colour.red;
    r[3] = colour.green;
    r[4] = colour.blue;
    r[59] = r[60] = r[61] = 0xFF;
    unsigned sum = 0;
    // Runs after all other bytes are set, or the checksum would miss them: green gives 16 + 100 +
    // 765 = 881 = 0x0371, stored as 0x03, 0x71.
    for (std::size_t i = 0; i < kReportSize - 2; ++i) sum += r[i];
    r[62] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
    r[63] = static_cast<std::uint8_t>(sum & 0xFF);
    return r;
}

bool IsBusylight(std::uint16_t vendorId, std::uint16_t productId) {
    if (vendorId == kBusylightVendorId) return true;
    // Here the vendor id alone is not enough: 0x04D8 with another product gives false.
    return vendorId == kFirstBusylightVendorId && productId == kFirstBusylightProductId;
}

}  // namespace Glowcore
