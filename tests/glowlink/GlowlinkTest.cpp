/*
 * Checks the CUpperBLSdk light wrapper from the outside, through the trace lines it writes and the
 * calls that reach a light component. The fixture points the wrapper at a recording double, and
 * its trace sink stamps each line with the double's call count, which ties both streams into one
 * order. The tests then cover tracing order, return values, copied handles, object lifetime and
 * skipped calls. Two tests redirect or unset GLOWLINK_CORE to exercise unusable components and the
 * default one. The double's recording is process-wide, so a test starts by resetting it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RecordingCore.h"
#include "TestSupport.h"
#include "glowlink/CUpperBLSdk.h"
#include "glowlink/GlowlinkTrace.h"

namespace km7t {
namespace {

using Strings = std::vector<std::string>;

// Each trace line with the number of component calls recorded when it came:
// a line written before a call sees one call fewer than a line after it.
struct Line {
    std::string text;
    int callsSoFar;
    bool operator==(const Line&) const = default;
};

// GoogleTest uses this to print a mismatch as {text, count}; without it a failed comparison would
// show raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << '{' << l.text << ", " << l.callsSoFar << '}';
}

class GlowlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        core.Reset();
        // The sink captures the fixture itself, so TearDown has to replace it before the fixture
        // is destroyed.
        glowlink::SetTraceSink([this](std::string_view line) {
            lines.push_back(Line{std::string(line), core.CallCount()});
        });
    }
    void TearDown() override { glowlink::SetTraceSink({}); }

    // Clears both records together, so that the next call is again traced at 0 and 1. The reset
    // also puts the double's answers back to 1 for WlIsBlConnect and 0 for the rest.
    void Forget() {
        core.Reset();
        lines.clear();
    }
    Strings Texts() const {
        Strings out;
        for (const auto& l : lines) out.push_back(l.text);
        return out;
    }

    // Built anew for each test, so GLOWLINK_CORE points at the double again even after a test that
    // changed or unset it.
    test::RecordingCore core;  // points GLOWLINK_CORE at the double
    std::vector<Line> lines;
};

struct MethodCase {
    const char* method;
    std::function<int(CUpperBLSdk&)> call;
    const char* componentCall;
};

// The entries run in order on one light that is already set up, which is why WuBlInit is absent
// and WuBlUnInit comes last.
const MethodCase kMethods[] = {
    {"WuIsBlConnect", [](CUpperBLSdk& l) { return l.WuIsBlConnect(); }, "WlIsBlConnect"},
    {"WuLightOn", [](CUpperBLSdk& l) { return l.WuLightOn(2); }, "WlLightOn 2"},
    {"WuLightOff", [](CUpperBLSdk& l) { return l.WuLightOff(); }, "WlLightOff"},
    {"WuBlUnInit", [](CUpperBLSdk& l) { return l.WuBlUnInit(); }, "WlBlUnInit"},
};

TEST_F(GlowlinkTest, EachCallTracesInBeforeAndOutAfterItsComponentCall) {
    CUpperBLSdk light{};
    light.WuBlInit();
    EXPECT_EQ(lines, (std::vector<Line>{{"In WuBlInit", 0}, {"Out WuBlInit", 1}}));
    EXPECT_EQ(core.Calls(), Strings{"WlBlInit"});

    for (const auto& m : kMethods) {
        SCOPED_TRACE(m.method);
        Forget();
        m.call(light);
        EXPECT_EQ(lines, (std::vector<Line>{{std::string("In ") + m.method, 0},
                                            {std::string("Out ") + m.method, 1}}));
        EXPECT_EQ(core.Calls(), Strings{m.componentCall});
    }
}

TEST_F(GlowlinkTest, ConnectResultPassesThroughAndTheOthersReturnZero) {
    CUpperBLSdk light{};
    // 7 and -3 would expose a wrapper that reduces the answer to 0 or 1.
    for (const int answer : {0, 1, 7, -3}) {
        core.SetConnectResult(answer);
        EXPECT_EQ(light.WuBlInit(), 0);
        EXPECT_EQ(light.WuIsBlConnect(), answer);
    }

    // Whatever the component answers, the other four return 0.
    for (const int answer : {5, -1}) {
        core.SetOtherResults(answer);
        EXPECT_EQ(light.WuBlInit(), 0);
        EXPECT_EQ(light.WuLightOn(2), 0);
        EXPECT_EQ(light.WuLightOff(), 0);
        EXPECT_EQ(light.WuBlUnInit(), 0);
    }
    // Each round ends with WlLightOn, WlLightOff, WlBlUnInit, so the third call from the end is
    // the light-on: 16 calls in all, index 13.
    EXPECT_EQ(core.Calls().at(core.Calls().size() - 3), "WlLightOn 2") << "code passed unchanged";
}

TEST_F(GlowlinkTest, AssignmentCopiesTheHandleSoBothReachTheSameObject) {
    CUpperBLSdk first{};
    CUpperBLSdk second{};
    first.WuBlInit();
    second.WuBlInit();
    // Serials keep counting through the whole process and Reset leaves them alone, so the test
    // compares them with each other, not with 1 and 2.
    const int a = core.CallObjects().at(0);
    const int b = core.CallObjects().at(1);
    ASSERT_NE(a, b);

    CUpperBLSdk copy{};
    EXPECT_EQ(&(copy = first), &copy);
    copy.WuLightOn(1);
    CUpperBLSdk moved{};
    EXPECT_EQ(&(moved = std::move(second)), &moved);
    moved.WuLightOff();
    second.WuLightOff();  // the source of a move still holds the handle

    EXPECT_EQ(core.Calls(), (Strings{"WlBlInit", "WlBlInit", "WlLightOn 1", "WlLightOff",
                                     "WlLightOff"}));
    EXPECT_EQ(core.CallObjects(), (std::vector<int>{a, b, a, b, b}));
}

TEST_F(GlowlinkTest, SetUpAfterCloseReleasesTheEndedObject) {
    // A baseline is needed because Reset does not touch the live count, and objects of earlier
    // tests may still exist.
    const int before = core.LiveObjects();
    CUpperBLSdk light{};
    light.WuBlInit();
    CUpperBLSdk oldCopy{};
    oldCopy = light;
    light.WuBlUnInit();
    light.WuBlInit();
    EXPECT_EQ(core.LiveObjects() - before, 1) << "the ended object is not kept";

    // Without WuBlUnInit the object stays: a stray second set-up must not
    // pull an object from under a copy that is still in use.
    CUpperBLSdk other{};
    other.WuBlInit();
    CUpperBLSdk otherCopy{};
    otherCopy = other;
    other.WuBlInit();
    // Three objects: the one light holds now, plus both that other made, since its first was never
    // closed.
    EXPECT_EQ(core.LiveObjects() - before, 3);

    Forget();
    oldCopy.WuLightOn(1);  // its object is gone: nothing happens
    otherCopy.WuLightOn(3);
    EXPECT_EQ(core.Calls(), Strings{"WlLightOn 3"});
    // The skipped call gives In, reason and Out, the forwarded one In and Out: 3 + 2 = 5. The
    // reason is therefore at index 1.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].text.find("no light component object"), std::string::npos);
}

TEST_F(GlowlinkTest, UnsetHandleSkipsTheCallWithAReasonInsteadOfCrashing) {
    CUpperBLSdk never{};
    // After Reset the double would answer 1, so 0 shows that the answer did not come from it.
    EXPECT_EQ(never.WuIsBlConnect(), 0);
    EXPECT_EQ(never.WuLightOn(1), 0);
    EXPECT_TRUE(core.Calls().empty());
    const Strings t = Texts();
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0], "In WuIsBlConnect");
    EXPECT_NE(t[1].find("no light component object for handle 0"), std::string::npos) << t[1];
    EXPECT_EQ(t[2], "Out WuIsBlConnect");
    EXPECT_EQ(t[5], "Out WuLightOn");
}

// Components that cannot be used: the recorder carries on as without a light.
TEST_F(GlowlinkTest, MissingOrForeignComponentMeansNotConnectedAndNoOps) {
    test::TempDir dir;
    test::WriteBytes(dir / "libGlowcore.so", "not a library\n");
    const std::string cores[] = {
        (dir / "absent" / "libGlowcore.so").string(),
        (dir / "libGlowcore.so").string(),
        KM7T_GLOWLINK_LIBRARY,  // loads, but has none of the functions
    };
    for (const auto& path : cores) {
        SCOPED_TRACE(path);
        ::setenv("GLOWLINK_CORE", path.c_str(), 1);
        // Only the trace is cleared per path; the double's calls pile up, so the check after the
        // loop covers all three paths.
        lines.clear();
        CUpperBLSdk light{};
        EXPECT_EQ(light.WuBlInit(), 0);
        EXPECT_EQ(light.WuIsBlConnect(), 0);
        EXPECT_EQ(light.WuLightOn(1), 0);
        EXPECT_EQ(light.WuLightOff(), 0);
        EXPECT_EQ(light.WuBlUnInit(), 0);

        const Strings t = Texts();
        // Five calls with three lines each make 15, which puts the last Out at index 14. Asserting
        // the size first keeps the indexing below in range.
        ASSERT_EQ(t.size(), 15u) << "In, reason, Out for each call";
        EXPECT_EQ(t[0], "In WuBlInit");
        EXPECT_NE(t[1].find("light component not loaded"), std::string::npos) << t[1];
        EXPECT_EQ(t[2], "Out WuBlInit");
        EXPECT_EQ(t[3], "In WuIsBlConnect");
        EXPECT_NE(t[4].find("call skipped"), std::string::npos) << t[4];
        EXPECT_EQ(t[14], "Out WuBlUnInit");
    }
    EXPECT_TRUE(core.Calls().empty());
}

TEST_F(GlowlinkTest, RealComponentBesideTheLibraryIsLoadedByDefault) {
    ::unsetenv("GLOWLINK_CORE");
    CUpperBLSdk light{};
    light.WuBlInit();
    // The answer depends on the machine's hardware, so it is kept here and judged only once /dev
    // has been searched.
    const int connected = light.WuIsBlConnect();
    light.WuLightOn(1);
    light.WuLightOff();
    light.WuBlUnInit();

    EXPECT_EQ(Texts(), (Strings{"In WuBlInit", "Out WuBlInit", "In WuIsBlConnect",
                                "Out WuIsBlConnect", "In WuLightOn", "Out WuLightOn",
                                "In WuLightOff", "Out WuLightOff", "In WuBlUnInit",
                                "Out WuBlUnInit"}))
        << "no reason line: libGlowcore.so was found and made an object";
    EXPECT_TRUE(core.Calls().empty()) << "the double was not used";

    // Where no HID device exists at all, no light can be connected.
    std::error_code ec;
    bool anyHid = false;
    // With the error code passed, a /dev that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        // rfind with position 0 can match only at the start of the name, so "hidraw0" counts and
        // "xhidraw" does not.
        anyHid = anyHid || e.path().filename().string().rfind("hidraw", 0) == 0;
    }
    if (!anyHid) {
        EXPECT_EQ(connected, 0);
    }
}

}  // namespace
}  // namespace km7t
