/*
 * Checks that a local calendar time survives the trip through TimePoint, that calendar differences
 * carry a sign, and that ManualClock stands still between calls to Advance.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/Clock.h"

namespace km7t {
namespace {

TEST(Clock, LocalCalendarRoundTripAndWallClockDifferences) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The zone is set to UTC beforehand, so the result does not depend on the host's zone.
    const TimePoint t = FromLocal(2018, 2, 9, 4, 51, 28, 46);
    const LocalDateTime l = ToLocalDateTime(t);
    EXPECT_EQ(l.year, 2018);
    EXPECT_EQ(l.month, 2);
    EXPECT_EQ(l.day, 9);
    EXPECT_EQ(l.hour, 4);
    EXPECT_EQ(l.minute, 51);
    EXPECT_EQ(l.second, 28);
    EXPECT_EQ(l.millisecond, 46);

    const LocalDateTime leapDay{2024, 2, 29, 0, 0, 0, 0};
    const LocalDateTime marchFirst{2024, 3, 1, 0, 0, 1, 0};
    // The leap day adds 86400 seconds and the time of day one more. Swapping the arguments flips
    // the sign.
    EXPECT_EQ(CalendarSecondsBetween(leapDay, marchFirst), 86401);
    EXPECT_EQ(CalendarSecondsBetween(marchFirst, leapDay), -86401);
    const LocalDateTime newYear{2019, 1, 1, 0, 0, 0, 0};
    const LocalDateTime eve{2018, 12, 31, 23, 59, 59, 0};
    EXPECT_EQ(CalendarSecondsBetween(eve, newYear), 1);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    ManualClock clock(TimePoint{} + std::chrono::hours(1));
    const TimePoint a = clock.Now();
    EXPECT_EQ(clock.Now(), a);
    clock.Advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(clock.Now() - a, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace km7t
