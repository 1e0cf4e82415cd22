/*
 * Checks the report built for a colour, whole and then by field, and which vendor and product
 * pairs count as a light. ColourForCode feeds BuildLightReport, which puts the colour in bytes 2
 * to 4 and a 16-bit sum of the bytes before it in 62 and 63, high byte first. The tests share no
 * state and need no device.
 */
#include "BusylightReport.h"

#include <gtest/gtest.h>

namespace Glowcore {
namespace {

TEST(BusylightReport, SteadyGreenReportByteForByte) {
    // Starts all zero, so the comparison also fails on a stray value in a byte not set below.
    Report expected{};
    expected[0] = 0x10;  // jump to step 0
    expected[3] = 100;   // green at full duty
    expected[59] = expected[60] = expected[61] = 0xFF;
    expected[62] = 0x03;  // 0x10 + 100 + 3 * 0xFF = 0x0371
    expected[63] = 0x71;
    EXPECT_EQ(BuildLightReport(ColourForCode(1)), expected);
}

TEST(BusylightReport, EachCodeHasItsOwnColourAndAValidReport) {
    struct Case {
        // Codes outside 1 to 3, here 0, 4 and -1, must give white.
        int code;
        Colour colour;
        std::uint16_t checksum;
    };
    // The white sum exceeds 8 bits twice over, so a checksum that loses its
    // carry shows here.
    const Case cases[] = {
        {1, {0, 100, 0}, 0x0371},     {2, {100, 0, 0}, 0x0371},
        {3, {0, 0, 100}, 0x0371},     {0, {100, 100, 100}, 0x0439},
        {4, {100, 100, 100}, 0x0439}, {-1, {100, 100, 100}, 0x0439},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ColourForCode(c.code), c.colour);
        const Report r = BuildLightReport(ColourForCode(c.code));
        EXPECT_EQ(r[0], 0x10);
        EXPECT_EQ((Colour{r[2], r[3], r[4]}), c.colour);
        EXPECT_EQ(r[59] & r[60] & r[61], 0xFF);
        EXPECT_EQ((r[62] << 8) | r[63], c.checksum);
    }
    EXPECT_NE(ColourForCode(1), ColourForCode(2));
    EXPECT_NE(ColourForCode(2), ColourForCode(3));
    EXPECT_NE(ColourForCode(1), ColourForCode(3));
}

TEST(BusylightReport, OffReportHasNoLightButStillTheFrame) {
    const Report r = BuildLightReport(kOff);
    EXPECT_EQ(r[0], 0x10);
    EXPECT_EQ(r[2] | r[3] | r[4], 0);
    // 16 + 765 = 781 = 0x030D, so bytes 62 and 63 are 0x03 and 0x0D.
    EXPECT_EQ((r[62] << 8) | r[63], 0x10 + 3 * 0xFF);
}

TEST(BusylightReport, RecognisesTheLightsByVendorAndProduct) {
    struct Case {
        std::uint16_t vendor, product;
        bool light;
    };
    // 0x04D8 with 0x3BCA joins one light's vendor to another's product: the pair must match, not
    // each half alone.
    const Case cases[] = {
        {0x27BB, 0x3BCA, true},  {0x27BB, 0x3BCD, true},  {0x27BB, 0x3BCF, true},
        {0x04D8, 0xF848, true},  {0x04D8, 0xF849, false}, {0x04D8, 0x3BCA, false},
        {0x27BA, 0x3BCA, false}, {0x0000, 0x0000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBusylight(c.vendor, c.product), c.light) << std::hex << c.vendor << ':'
                                                             << c.product;
    }
}

}  // namespace
}  // namespace Glowcore
