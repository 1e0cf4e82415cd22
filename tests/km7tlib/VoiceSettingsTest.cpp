// Reading the detector's thresholds and hold times from the environment.
#include "VoiceSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace km7tlib {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The lookup captures this object and returns pointers into its map, so the object must outlive
// the lookup and the map must not change while a returned pointer is in use. An unset name gives
// null, which is not the same as a variable set to an empty string.
struct FakeEnvironment {
    std::map<std::string, std::string> vars;
    EnvLookup Lookup() const {
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

TEST(VoiceSettings, UnsetVariablesKeepTheDefaults) {
    FakeEnvironment env;
    std::vector<std::string> problems;
    const VoiceSettings s = ReadVoiceSettings(env.Lookup(), &problems);
    const VoiceSettings defaults;
    EXPECT_EQ(s.onDbfs, defaults.onDbfs);
    EXPECT_EQ(s.offDbfs, defaults.offDbfs);
    EXPECT_EQ(s.onMs, defaults.onMs);
    EXPECT_EQ(s.offMs, defaults.offMs);
    EXPECT_THAT(problems, IsEmpty());
}

TEST(VoiceSettings, ValidValuesAreTaken) {
    // 0 and 60000 are the ends of the accepted hold times; -1 and 60001 are refused in the cases
    // below. The off threshold lies under the on threshold, so neither is adjusted.
    FakeEnvironment env{{{"KM7T_VOICE_ON_DBFS", "-35.5"},
                         {"KM7T_VOICE_OFF_DBFS", "-50"},
                         {"KM7T_VOICE_ON_MS", "0"},
                         {"KM7T_VOICE_OFF_MS", "60000"}}};
    std::vector<std::string> problems;
    const VoiceSettings s = ReadVoiceSettings(env.Lookup(), &problems);
    EXPECT_EQ(s.onDbfs, -35.5);
    EXPECT_EQ(s.offDbfs, -50.0);
    EXPECT_EQ(s.onMs, 0);
    EXPECT_EQ(s.offMs, 60000);
    EXPECT_THAT(problems, IsEmpty());
}

// Each bad value keeps that setting's default and is reported by name.
TEST(VoiceSettings, BadValuesKeepTheDefaultAndAreReported) {
    struct Case {
        const char* name;
        const char* value;
    };
    // The whole text must be a number: a unit suffix, a fraction in a hold time, nan and infinity
    // are refused. The twenty-digit value does not fit in 64 bits and must not wrap into the
    // range. An empty value counts as bad, not as unset.
    const Case cases[] = {
        {"KM7T_VOICE_ON_DBFS", ""},       {"KM7T_VOICE_ON_DBFS", "loud"},
        {"KM7T_VOICE_ON_DBFS", "-30dB"},  {"KM7T_VOICE_ON_DBFS", "3"},
        {"KM7T_VOICE_ON_DBFS", "-120.5"}, {"KM7T_VOICE_OFF_DBFS", "nan"},
        {"KM7T_VOICE_OFF_DBFS", "-inf"},  {"KM7T_VOICE_ON_MS", "-1"},
        {"KM7T_VOICE_ON_MS", "1.5"},      {"KM7T_VOICE_ON_MS", "100ms"},
        {"KM7T_VOICE_OFF_MS", "60001"},   {"KM7T_VOICE_OFF_MS", "99999999999999999999"},
    };
    const VoiceSettings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        FakeEnvironment env{{{c.name, c.value}}};
        std::vector<std::string> problems;
        const VoiceSettings s = ReadVoiceSettings(env.Lookup(), &problems);
        EXPECT_EQ(s.onDbfs, defaults.onDbfs);
        EXPECT_EQ(s.offDbfs, defaults.offDbfs);
        EXPECT_EQ(s.onMs, defaults.onMs);
        EXPECT_EQ(s.offMs, defaults.offMs);
        // Exactly one: the bad threshold falls back to its default, so the check of off against on
        // adds no second message.
        ASSERT_THAT(problems, SizeIs(1));
        EXPECT_THAT(problems[0], HasSubstr(c.name));
    }
}

TEST(VoiceSettings, OffThresholdAboveOnThresholdIsLoweredToIt) {
    FakeEnvironment env{{{"KM7T_VOICE_ON_DBFS", "-65"}}};  // default off -62 is now above
    std::vector<std::string> problems;
    const VoiceSettings s = ReadVoiceSettings(env.Lookup(), &problems);
    EXPECT_EQ(s.onDbfs, -65.0);
    EXPECT_EQ(s.offDbfs, -65.0);
    ASSERT_THAT(problems, SizeIs(1));
    // The report names the off variable, whose value was changed, although the environment sets
    // just the on threshold.
    EXPECT_THAT(problems[0], HasSubstr("KM7T_VOICE_OFF_DBFS"));
    // Reporting is optional.
    EXPECT_EQ(ReadVoiceSettings(env.Lookup(), nullptr).offDbfs, -65.0);
}

}  // namespace
}  // namespace km7tlib
