#pragma once
// The bytes a USB Busylight (HID, vendor 0x27BB, or 0x04D8:0xF848)
// understands, built without a device.
//
// The light takes 64-byte HID output reports: seven 8-byte program steps, a
// housekeeping step and a 16-bit checksum. This component only ever writes a
// one-step program: step 0 is a jump to itself that shows a colour for good
// (no on/off cycle, no ring tone), which is a steady light; the colour
// (0, 0, 0) is the light switched off. Blinking is the caller's business (it
// switches the light on and off), so the light never blinks on its own.
//
// Layout of the report (byte offsets):
//   0      step 0 command: high nibble 1 = jump, low nibble = target step (0)
//   1      repeat count (0)
//   2..4   red, green, blue as PWM duty in percent, 0..100
//   5..6   on and off time in tenths of a second (0: no cycle)
//   7      audio: update flag, ring tone, volume (0: leave the sound alone)
//   8..55  steps 1..6, unused (0)
//   56..58 sensitivity, timeout, trigger (unused, 0)
//   59..61 0xFF, required by the firmware
//   62..63 big-endian sum of bytes 0..61, modulo 65536
#include <array>
#include <cstddef>
#include <cstdint>

namespace Glowcore {

inline constexpr std::size_t kReportSize = 64;
using Report = std::array<std::uint8_t, kReportSize>;

// PWM duty of each LED colour in percent (0..100).
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

inline constexpr Colour kOff{0, 0, 0};

// The colour of a code given to WlLightOn: 1 green (idle and recording),
// 2 red (adapter removed), 3 blue (playback); any other code white, so that
// an unexpected code still lights the light rather than looking like "off".
Colour ColourForCode(int code);

// The report that shows `colour` steadily (kOff: switches the light off).
Report BuildLightReport(Colour colour);

// USB vendor 0x27BB makes only these lights, and each new model gets a new
// product id, so every product of that vendor is taken; the first model
// carries the vendor id 0x04D8 of its USB chip with product 0xF848, which is
// matched exactly.
inline constexpr std::uint16_t kBusylightVendorId = 0x27BB;
inline constexpr std::uint16_t kFirstBusylightVendorId = 0x04D8;
inline constexpr std::uint16_t kFirstBusylightProductId = 0xF848;

bool IsBusylight(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace Glowcore
