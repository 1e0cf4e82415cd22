/*
 * Checks which audio devices JudgeAdapterDevice takes for the adapter and what it reports about
 * them. The first test copies a table row into a DeviceFacts, passes the row's setting through
 * ParseAdapterOverride, and compares the verdict's flag, names, reason and closeness. The second
 * test looks at ParseAdapterOverride alone, so a splitting or trimming error shows up apart from a
 * matching error.
 */
#include "platform/AdapterMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km7t {
namespace {

using Kind = DeviceFacts::Kind;
using Properties = std::vector<std::pair<std::string, std::string>>;

// One device with the setting in force, and the verdict expected for it. A null adapterName marks
// a row that must be refused: then closeness is compared and cutName is not read. For an accepted
// row it is the other way round, so the 0 at its end asserts nothing.
struct Case {
    const char* what;
    Kind kind;
    const char* name;
    const char* description;
    // A monitor is refused even when its description holds a full adapter name or the setting
    // names it exactly.
    bool monitor;
    Properties properties;
    // Holds the source, then '|' and the sink. A half matches the whole server name or the whole
    // description: "USB Audio" does not pick "USB Audio Device".
    const char* setting;      // AdapterDevice
    // The serial is the part after the last underscore of device.serial, so "Maker_Model_789"
    // gives "KM-7T_789". A device picked by the setting that has no serial gets the bare "KM-7T_".
    const char* adapterName;  // nullptr: not the adapter
    // The description up to the end of the adapter name when the name stands in it: "Mic
    // (KM-7T_00123)" becomes "Mic (KM-7T_00123", without the bracket. A name found through
    // properties or the setting leaves the description whole.
    const char* cutName;      // for an adapter
    const char* why;          // a part of the reason
    // In the refused rows, 2 goes with a KM-7T description that lacks a usable serial or loses to
    // the setting, 1 with a USB device that does not mention KM-7T, and 0 with built-in sound and
    // monitors.
    int closeness;            // for a device that is not the adapter
};

// The rows also fix which rule wins. A setting that names another source turns down a microphone
// whose description alone would do, while a speaker is still judged by its description when the
// sink half is empty.
TEST(AdapterMatchTest, TheRuleNamesTheAdapterFromDescriptionPropertiesOrSetting) {
    const Case cases[] = {
        // Windows names it so, and the virtual adapter's first style.
        {"windows mic", Kind::Source, "km7t_mic", "Mic (KM-7T_00123)", false, {}, "",
         "KM-7T_00123", "Mic (KM-7T_00123", "description", 0},
        {"windows speaker", Kind::Sink, "km7t_speaker", "Speaker (KM-7T_00123)", false, {}, "",
         "KM-7T_00123", "Speaker (KM-7T_00123", "description", 0},
        {"serial in the USB product string", Kind::Source, "alsa_input.usb-x", "KM-7T_00123 Mono",
         false, {}, "", "KM-7T_00123", "KM-7T_00123", "description", 0},
        // Linux: the profile's name after the product, the serial as a property.
        {"udev ID_SERIAL with the model", Kind::Source, "alsa_input.usb-x", "KM-7T Analog Stereo",
         false, {{"device.serial", "USB_KM-7T_00123"}}, "", "KM-7T_00123", "KM-7T Analog Stereo",
         "properties", 0},
        {"udev ID_SERIAL of another vendor form", Kind::Sink, "alsa_output.usb-x",
         "KM-7T Analog Stereo", false, {{"device.serial", "Maker_Model_789"}}, "", "KM-7T_789",
         "KM-7T Analog Stereo", "properties", 0},
        {"ID_SERIAL_SHORT", Kind::Source, "alsa_input.usb-x", "KM-7T Analog Mono", false,
         {{"ID_SERIAL_SHORT", "00456"}}, "", "KM-7T_00456", "KM-7T Analog Mono", "properties", 0},
        {"KM-7T only in the product property", Kind::Source, "alsa_input.usb-x",
         "USB Audio Device", false,
         {{"device.serial", "Maker_KM-7T_42"}, {"device.product.name", "KM-7T"}}, "", "KM-7T_42",
         "USB Audio Device", "properties", 0},
        // Not the adapter, and why.
        {"no serial anywhere", Kind::Source, "alsa_input.usb-x", "KM-7T Analog Stereo", false, {},
         "", nullptr, nullptr, "name too short", 2},
        {"ID_SERIAL without a serial number", Kind::Source, "alsa_input.usb-x",
         "KM-7T Analog Stereo", false, {{"device.serial", "Maker_KM-7T"}}, "", nullptr, nullptr,
         "name too short", 2},
        {"a serial with a blank", Kind::Source, "alsa_input.usb-x", "KM-7T Analog Stereo", false,
         {{"ID_SERIAL_SHORT", "12 34"}}, "", nullptr, nullptr, "name too short", 2},
        {"generic USB device", Kind::Source, "alsa_input.usb-C-Media_USB_Audio", "USB Audio Device",
         false, {{"device.serial", "C-Media_USB_Audio_Device"}}, "", nullptr, nullptr, "no KM-7T",
         1},
        {"built-in sound", Kind::Source, "alsa_input.pci-0000", "Built-in Audio Analog Stereo",
         false, {}, "", nullptr, nullptr, "no KM-7T", 0},
        {"monitor of the adapter's speaker", Kind::Source, "km7t_speaker.monitor",
         "Monitor of Speaker (KM-7T_00123)", true, {}, "", nullptr, nullptr, "monitor of a sink",
         0},
        {"monitor named by the setting", Kind::Source, "km7t_speaker.monitor",
         "Monitor of USB Audio Device", true, {}, "km7t_speaker.monitor|x", nullptr, nullptr,
         "monitor of a sink", 0},
        // The AdapterDevice setting.
        {"generic source by server name", Kind::Source, "alsa_input.usb-C-Media", "USB Audio Device",
         false, {}, "alsa_input.usb-C-Media|alsa_output.usb-C-Media", "KM-7T_",
         "USB Audio Device", "AdapterDevice", 0},
        {"generic sink by description", Kind::Sink, "alsa_output.usb-C-Media", "USB Audio Device",
         false, {}, " alsa_input.usb-C-Media | USB Audio Device ", "KM-7T_", "USB Audio Device",
         "AdapterDevice", 0},
        {"generic source with a serial property", Kind::Source, "alsa_input.usb-C-Media",
         "USB Audio Device", false, {{"device.serial", "C-Media_USB_Audio_Device_ABC123"}},
         "USB Audio Device", "KM-7T_ABC123", "USB Audio Device", "AdapterDevice", 0},
        {"another source than the one named", Kind::Source, "km7t_mic", "Mic (KM-7T_00123)", false,
         {}, "alsa_input.usb-C-Media", nullptr, nullptr, "names another device", 2},
        {"a sink when only the source is named", Kind::Sink, "km7t_speaker",
         "Speaker (KM-7T_00123)", false, {}, "alsa_input.usb-C-Media", "KM-7T_00123",
         "Speaker (KM-7T_00123", "description", 0},
        {"the setting is not a part of a name", Kind::Source, "alsa_input.usb-C-Media",
         "USB Audio Device", false, {}, "USB Audio", nullptr, nullptr, "no KM-7T", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFacts facts;
        facts.kind = c.kind;
        facts.name = c.name;
        facts.description = c.description;
        facts.monitor = c.monitor;
        facts.properties = c.properties;
        const AdapterVerdict verdict = JudgeAdapterDevice(facts, ParseAdapterOverride(c.setting));
        // Searched as a substring, and before the branch, because accepted and refused rows both
        // have to give a reason.
        EXPECT_NE(verdict.why.find(c.why), std::string::npos) << verdict.why;
        // The null test has to come first: comparing a std::string with a null char pointer is
        // undefined.
        if (c.adapterName == nullptr) {
            EXPECT_FALSE(verdict.adapter);
            // The name must stay empty even where the description contains a full one, as in the
            // row with the monitor of the adapter's speaker.
            EXPECT_EQ(verdict.adapterName, "");
            EXPECT_EQ(verdict.closeness, c.closeness);
            continue;
        }
        EXPECT_TRUE(verdict.adapter);
        EXPECT_EQ(verdict.adapterName, c.adapterName);
        EXPECT_EQ(verdict.cutName, c.cutName);
    }
}

// Text without a '|' is the source alone, and a leading '|' leaves the source empty. Blanks around
// a half are dropped but those inside it stay, so "  USB Audio Device  " becomes "USB Audio
// Device".
TEST(AdapterMatchTest, TheSettingSplitsIntoSourceAndSink) {
    const struct {
        const char* value;
        const char* source;
        const char* sink;
    } cases[] = {
        {"", "", ""},
        {"alsa_input.usb-x", "alsa_input.usb-x", ""},
        {"alsa_input.usb-x|alsa_output.usb-x", "alsa_input.usb-x", "alsa_output.usb-x"},
        {"  USB Audio Device  |  USB Audio Device ", "USB Audio Device", "USB Audio Device"},
        {"|alsa_output.usb-x", "", "alsa_output.usb-x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const AdapterOverride o = ParseAdapterOverride(c.value);
        EXPECT_EQ(o.source, c.source);
        EXPECT_EQ(o.sink, c.sink);
    }
}

}  // namespace
}  // namespace km7t
