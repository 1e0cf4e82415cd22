/*
 * Checks how DeviceEnumeration picks the adapter out of the listed sound devices and writes what
 * it finds into the settings block. The tests fill a device table, run the capture pass, the
 * playback pass or EnumAudioDevices, which runs capture first, and then read back rows, counts,
 * names and the summary. Capture and playback rows hold adapters only, while nCaptureDevices and
 * nPlaybackDevices count the other devices too. The block outlives a single enumeration, so
 * several tests run a second one on purpose to see what is cleared and what is kept.
 */
#include "audio/DeviceEnumeration.h"

#include <gtest/gtest.h>

#include "fakes/FakeDevices.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km7t {
namespace {

using test::TableSoundDevices;

using test::Device;

// The enumeration works on this very block and table: a test changes the table between calls and
// the next call sees the change, with no new object needed.
class DeviceEnumerationTest : public ::testing::Test {
protected:
    // Declared before the enumeration because members are initialised in declaration order and the
    // enumeration is built from the block and the table. Moving it below would dereference a
    // pointer that is not yet set.
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    TableSoundDevices devices;
    DeviceEnumeration enumeration{*block, devices};

    std::string Text(const char* field, std::size_t size) { return GetBlockText(field, size); }
    // Takes the field's size from the array type, so the argument must be the array itself; a
    // pointer to it has lost the size and needs the overload above.
    template <std::size_t N>
    std::string Text(const char (&field)[N]) {
        return GetBlockText(field);
    }
};

TEST_F(DeviceEnumerationTest, ProductNamesNameTheAdapterUpToParenthesisBlankOrEnd) {
    struct Case {
        const char* productName;
        std::optional<std::string> adapterName;  // nothing: not an adapter
        const char* playbackName;                // the playback row's cut product name
    };
    // The name starts at the adapter's word, wherever that stands, and runs to a parenthesis, a
    // blank or the end. In "Mic(KM-7T_7)tail (x)" it is "KM-7T_7"; the playback row keeps what
    // stands before it and drops the rest, giving "Mic(KM-7T_7", while the capture row keeps the
    // product name whole.
    const Case cases[] = {
        {"Mic (KM-7T_00123)", "KM-7T_00123", "Mic (KM-7T_00123"},
        {"Speaker (KM-7T_00123)", "KM-7T_00123", "Speaker (KM-7T_00123"},
        {"KM-7T_00123 Analog Stereo", "KM-7T_00123", "KM-7T_00123"},
        {"KM-7T_00123", "KM-7T_00123", "KM-7T_00123"},
        {"Mic(KM-7T_7)tail (x)", "KM-7T_7", "Mic(KM-7T_7"},
        {"Mic (KM-7T)", std::nullopt, ""},    // "KM-7T" alone, five characters
        {"Headset KM-7T", std::nullopt, ""},  // nothing after the word
        {"KM-7T Analog Stereo", std::nullopt, ""},
        {"km-7t_00123", std::nullopt, ""},  // the word as the adapter spells it
        {"Built-in Audio Analog Stereo", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productName);
        devices.capture = {Device(4, c.productName)};
        devices.playback = {Device(9, c.productName)};
        const int capture = enumeration.EnumRecDevices();
        // Playback comes second because the capture pass clears the adapter playback count; in the
        // other order the count of 0 checked below would prove nothing about the playback pass.
        const int playback = enumeration.EnumPlayDevices();
        // The block is shared by all cases, so the first rejected name follows a case that filled
        // row 0. The zero counts and the empty short name therefore also show that a failed
        // enumeration wipes the earlier result.
        if (!c.adapterName) {
            EXPECT_EQ(capture, DeviceEnumeration::kNoCaptureAdapter);
            EXPECT_EQ(playback, DeviceEnumeration::kNoPlaybackAdapter);
            EXPECT_EQ(block->nAdapterCaptureDevices, 0);
            EXPECT_EQ(block->nAdapterPlaybackDevices, 0);
            EXPECT_EQ(Text(block->captureDevices[0].szShortName), "");
            continue;
        }
        ASSERT_EQ(capture, 0);
        ASSERT_EQ(playback, 0);
        EXPECT_EQ(Text(block->captureDevices[0].szShortName), *c.adapterName);
        EXPECT_EQ(Text(block->captureDevices[0].szName), c.productName);  // uncut
        EXPECT_EQ(Text(block->playbackDevices[0].szShortName), *c.adapterName);
        EXPECT_EQ(Text(block->playbackDevices[0].szName), c.playbackName);
        EXPECT_EQ(Text(block->DeviceName), *c.adapterName);
    }
}

TEST_F(DeviceEnumerationTest, TwoAdaptersFillTwoRowsInIndexOrderAndDeviceNameEndsAsTheSecond) {
    // The first adapter gets no format bits and one channel, unlike the second, which takes the
    // helper's defaults. Rows in the wrong order, or values mixed between them, would show in the
    // checks below.
    devices.capture = {Device(0, "Built-in Audio Analog Stereo"),
                       Device(3, "Mic (KM-7T_00123)", 0, 1), Device(7, "Mic (KM-7T_00456)")};
    devices.playback = {Device(1, "Built-in Audio Analog Stereo"),
                        Device(5, "Speaker (KM-7T_00123)"), Device(8, "Speaker (KM-7T_00456)")};
    // A name neither adapter has, so the check further down proves that enumeration overwrites an
    // existing DeviceName.
    SetBlockText(block->DeviceName, "KM-7T_00000");

    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);

    // The built-in device is counted here but gets no row: three devices, two adapters, and a
    // third row that stays empty.
    EXPECT_EQ(block->nCaptureDevices, 3);
    EXPECT_EQ(block->nAdapterCaptureDevices, 2);
    EXPECT_EQ(enumeration.adapterCaptureCountCopy(), 2);
    const CaptureDeviceRow& first = block->captureDevices[0];
    EXPECT_EQ(Text(first.szShortName), "KM-7T_00123");
    // This is the sound server's index for the device, not the row number: row 0 holds device 3
    // and row 1 device 7.
    EXPECT_EQ(first.nDeviceId, 3);
    EXPECT_EQ(first.nChannels, 1);
    EXPECT_EQ(first.dwFormats, 0u);
    const CaptureDeviceRow& second = block->captureDevices[1];
    EXPECT_EQ(Text(second.szShortName), "KM-7T_00456");
    EXPECT_EQ(second.nDeviceId, 7);
    EXPECT_EQ(second.nChannels, 2);
    EXPECT_EQ(second.dwFormats, kServerWaveFormats);
    EXPECT_EQ(Text(block->captureDevices[2].szName), "");
    // Each stored adapter writes its name here in turn, so with two of them the later one remains.
    EXPECT_EQ(Text(block->DeviceName), "KM-7T_00456");
    // These server names run parallel to the rows: entry 0 belongs to captureDevices[0].
    EXPECT_EQ(enumeration.captureDeviceNames(), (std::vector<std::string>{"dev3", "dev7"}));

    EXPECT_EQ(block->nPlaybackDevices, 3);
    EXPECT_EQ(block->nAdapterPlaybackDevices, 2);
    EXPECT_EQ(block->playbackDevices[0].nDeviceId, 5);
    EXPECT_EQ(block->playbackDevices[1].nDeviceId, 8);
    EXPECT_EQ(Text(block->playbackDevices[1].szShortName), "KM-7T_00456");
    EXPECT_EQ(enumeration.playbackDeviceNames(), (std::vector<std::string>{"dev5", "dev8"}));
}

// As a Linux desktop lists two adapters: the profile's description after the
// USB product string, the serial number only in udev's ID_SERIAL.
SoundDevice LinuxDevice(std::uint32_t index, const char* description, const char* serial) {
    SoundDevice device = Device(index, description);
    device.description = description;
    // The serial number stands only here, after a prefix. With "00123" the property reads
    // "USB_KM-7T_00123", from which the short name "KM-7T_00123" is expected.
    device.properties = {{"device.serial", std::string("USB_KM-7T_") + serial}};
    return device;
}

TEST_F(DeviceEnumerationTest, LinuxDescriptionsTakeTheSerialOfTheirPropertiesForEachAdapter) {
    // The two adapters have the same description, which on its own is too short to count as an
    // adapter name. Only the property makes them acceptable and tells them apart.
    devices.capture = {Device(0, "Built-in Audio Analog Stereo"),
                       LinuxDevice(3, "KM-7T Analog Mono", "00123"),
                       LinuxDevice(7, "KM-7T Analog Mono", "00456")};
    devices.playback = {LinuxDevice(5, "KM-7T Analog Stereo", "00123"),
                        LinuxDevice(8, "KM-7T Analog Stereo", "00456")};

    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);

    EXPECT_EQ(block->nAdapterCaptureDevices, 2);
    EXPECT_EQ(Text(block->captureDevices[0].szShortName), "KM-7T_00123");
    EXPECT_EQ(Text(block->captureDevices[0].szName), "KM-7T Analog Mono");
    EXPECT_EQ(Text(block->captureDevices[1].szShortName), "KM-7T_00456");
    EXPECT_EQ(Text(block->DeviceName), "KM-7T_00456");
    EXPECT_EQ(Text(block->playbackDevices[0].szShortName), "KM-7T_00123");
    // Not cut, unlike a playback product name that holds the full adapter name: here nothing of
    // the serial stands in the description, so it is kept whole.
    EXPECT_EQ(Text(block->playbackDevices[0].szName), "KM-7T Analog Stereo");
    EXPECT_EQ(enumeration.captureDeviceNames(), (std::vector<std::string>{"dev3", "dev7"}));
    EXPECT_NE(enumeration.captureSummary().find("adapter: KM-7T_00123 (dev3)"), std::string::npos)
        << enumeration.captureSummary();
}

TEST_F(DeviceEnumerationTest, TheAdapterDeviceSettingTakesAGenericDeviceAndOnlyIt) {
    SoundDevice generic = Device(4, "USB Audio Device");
    generic.name = "alsa_input.usb-C-Media";
    SoundDevice genericSink = Device(6, "USB Audio Device");
    genericSink.name = "alsa_output.usb-C-Media";
    // A genuine adapter is listed ahead of the generic device, so the count of 1 below shows that
    // the setting replaces the name rule and does not add to it.
    devices.capture = {Device(2, "Mic (KM-7T_00123)"), generic};
    devices.playback = {Device(3, "Speaker (KM-7T_00123)"), genericSink};

    // The setting holds a device name and a description, parted by a bar. The input matches both;
    // the output has another device name and shares only the description, yet it must be found as
    // well.
    enumeration.setAdapterOverride("alsa_input.usb-C-Media|USB Audio Device");
    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);
    EXPECT_EQ(block->nAdapterCaptureDevices, 1);
    // The generic device offers no serial number, so the short name ends right after the
    // underscore.
    EXPECT_EQ(Text(block->captureDevices[0].szShortName), "KM-7T_");
    EXPECT_EQ(enumeration.captureDeviceNames(), std::vector<std::string>{"alsa_input.usb-C-Media"});
    EXPECT_EQ(enumeration.playbackDeviceNames(), std::vector<std::string>{"alsa_output.usb-C-Media"});

    // Emptied again, the rule alone finds the adapter.
    enumeration.setAdapterOverride("");
    // The devices are enumerated again because the name lists still hold the result of the
    // previous run.
    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);
    EXPECT_EQ(enumeration.captureDeviceNames(), std::vector<std::string>{"dev2"});
}

TEST_F(DeviceEnumerationTest, WithoutAnAdapterTheSummaryNamesTheClosestCandidateAndWhy) {
    SoundDevice usb = Device(5, "USB Audio Device");
    usb.name = "alsa_input.usb-C-Media";
    // The best candidate stands last, so picking the first non-adapter in the list would fail. It
    // carries the adapter's word but nothing after it, hence the reason "name too short".
    devices.capture = {Device(0, "Built-in Audio Analog Stereo"), usb,
                       Device(9, "KM-7T Analog Stereo")};

    EXPECT_EQ(enumeration.EnumAudioDevices(), DeviceEnumeration::kNoCaptureAdapter);
    const std::string summary = enumeration.captureSummary();
    EXPECT_NE(summary.find("3 capture sources"), std::string::npos) << summary;
    EXPECT_NE(summary.find("closest: \"KM-7T Analog Stereo\" (dev9): name too short"),
              std::string::npos)
        << summary;

    // With that candidate gone the USB device is named, although the built-in one comes before it
    // in the list.
    devices.capture = {Device(0, "Built-in Audio Analog Stereo"), usb};
    EXPECT_EQ(enumeration.EnumAudioDevices(), DeviceEnumeration::kNoCaptureAdapter);
    EXPECT_NE(enumeration.captureSummary().find("closest: \"USB Audio Device\""),
              std::string::npos)
        << enumeration.captureSummary();

    devices.capture = {};
    EXPECT_EQ(enumeration.EnumAudioDevices(), DeviceEnumeration::kNoCaptureAdapter);
    // Compared as a whole, unlike the summaries above: with no sources there must be no "closest"
    // part at all.
    EXPECT_EQ(enumeration.captureSummary(), "0 capture sources (monitors not counted)");
}

TEST_F(DeviceEnumerationTest, FormatSlotsFollowTheCapabilityBits) {
    struct Case {
        std::uint32_t formats;
        std::vector<std::pair<int, const char*>> filled;  // every slot not listed is empty
    };
    // Slots 0, 1 and 18 are filled whatever the bits say, as the case with no bits shows. The
    // others follow the rate and then the layout: 0x40 is 22.05 kHz mono 16-bit, and since that
    // rate starts at slot 6, its text lands in slot 7.
    const Case cases[] = {
        {0,
         {{0, "8 kHz, stereo, 8-bit"},
          {1, "8 kHz, stereo, 16-bit"},
          {18, "CCITT u-Law, 8 kHz, stereo, 8-bit"}}},
        // Slots run mono 8, mono 16, stereo 8, stereo 16; the bits do not.
        {0x2 | 0x40,
         {{0, "8 kHz, stereo, 8-bit"},
          {1, "8 kHz, stereo, 16-bit"},
          {4, "11.025 kHz, stereo, 8-bit"},
          {7, "22.05 kHz, mono, 16-bit"},
          {18, "CCITT u-Law, 8 kHz, stereo, 8-bit"}}},
        // 48 kHz bits have no slot.
        {0x1000 | 0x8000 | 0x400 | 0x20000,
         {{0, "8 kHz, stereo, 8-bit"},
          {1, "8 kHz, stereo, 16-bit"},
          {11, "44.1 kHz, mono, 16-bit"},
          {16, "96 kHz, stereo, 8-bit"},
          {18, "CCITT u-Law, 8 kHz, stereo, 8-bit"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats);
        devices.capture = {Device(2, "Mic (KM-7T_00123)", c.formats)};
        ASSERT_EQ(enumeration.EnumRecDevices(), 0);
        const CaptureDeviceRow& row = block->captureDevices[0];
        EXPECT_EQ(row.dwFormats, c.formats);
        // Starts with all slots empty, so an unlisted slot is checked for being blank. As the
        // block is reused, this also catches text left over from the case before, such as slots 4
        // and 7.
        std::vector<std::string> expected(kFormatSlots);
        for (const auto& [slot, text] : c.filled) expected[slot] = text;
        for (int slot = 0; slot < kFormatSlots; ++slot) {
            EXPECT_EQ(Text(row.szFormats[slot]), expected[slot]) << "slot " << slot;
        }
    }
}

TEST_F(DeviceEnumerationTest, EveryCapabilityBitFillsOneSlotOfItsOwn) {
    devices.capture = {Device(2, "Mic (KM-7T_00123)", kServerWaveFormats)};
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    const CaptureDeviceRow& row = block->captureDevices[0];
    // Nineteen slots: the three fixed ones and sixteen for four rates in four layouts. Comparing
    // each with those before it shows that no two bits write the same text. Slot 19 has no format
    // and stays empty.
    for (int slot = 0; slot < 19; ++slot) {
        EXPECT_NE(Text(row.szFormats[slot]), "") << "slot " << slot;
        for (int other = 0; other < slot; ++other) {
            EXPECT_NE(Text(row.szFormats[slot]), Text(row.szFormats[other]));
        }
    }
    EXPECT_EQ(Text(row.szFormats[19]), "");
}

TEST_F(DeviceEnumerationTest, RowsBeyondTheTwentiethAreNotStored) {
    // Three more than the rows can hold. Row 19 is filled at i = 19: its capture index is 10 + 19
    // = 29, its playback index 40 + 19 = 59, and its serial i + 1 = 20.
    for (std::uint32_t i = 0; i < 23; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Mic (KM-7T_%05u)", i + 1);
        devices.capture.push_back(Device(10 + i, name));
        devices.playback.push_back(Device(40 + i, name));
    }
    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);
    // The total still counts all 23 devices; only the adapter count stops at the number of rows.
    // Code that walks the rows must therefore use the adapter count as its bound.
    EXPECT_EQ(block->nCaptureDevices, 23);
    EXPECT_EQ(block->nAdapterCaptureDevices, kMaxDevices);
    EXPECT_EQ(enumeration.adapterCaptureCountCopy(), kMaxDevices);
    EXPECT_EQ(block->captureDevices[kMaxDevices - 1].nDeviceId, 29);
    EXPECT_EQ(Text(block->DeviceName), "KM-7T_00020");  // the last row stored
    EXPECT_EQ(block->nPlaybackDevices, 23);
    EXPECT_EQ(block->nAdapterPlaybackDevices, kMaxDevices);
    EXPECT_EQ(block->playbackDevices[kMaxDevices - 1].nDeviceId, 59);
}

TEST_F(DeviceEnumerationTest, FormatTextAfterCaptureEnumerationIsTheOpeningFormat) {
    // Starts from a text the enumeration must not leave standing; otherwise a call that never
    // wrote the field could pass.
    SetBlockText(block->szFormatText, "CCITT u-Law, 8 kHz, stereo, 8-bit");  // RecFormat 1
    block->RecFormat = 1;
    devices.capture = {Device(2, "Mic (KM-7T_00123)", 0)};
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    EXPECT_EQ(Text(block->szFormatText), "8 kHz, stereo, 16-bit");

    // Devices without an adapter: the cleared first row leaves no format text.
    devices.capture = {Device(2, "Built-in Audio")};
    EXPECT_EQ(enumeration.EnumRecDevices(), DeviceEnumeration::kNoCaptureAdapter);
    EXPECT_EQ(Text(block->szFormatText), "");
}

TEST_F(DeviceEnumerationTest, AnEnumerationReplacesTheRowsOfTheOneBefore) {
    devices.capture = {Device(1, "Mic (KM-7T_00123)"), Device(2, "Mic (KM-7T_00456)")};
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    ASSERT_EQ(block->nAdapterCaptureDevices, 2);

    // The first adapter was unplugged and plugged in again: a new index.
    devices.capture = {Device(2, "Mic (KM-7T_00456)"), Device(5, "Built-in Audio")};
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    EXPECT_EQ(block->nCaptureDevices, 2);
    EXPECT_EQ(block->nAdapterCaptureDevices, 1);
    EXPECT_EQ(enumeration.adapterCaptureCountCopy(), 1);
    EXPECT_EQ(Text(block->captureDevices[0].szShortName), "KM-7T_00456");
    EXPECT_EQ(Text(block->captureDevices[1].szShortName), "");
    EXPECT_EQ(block->captureDevices[1].nDeviceId, 0);
    // Slot 1 is filled for an adapter whatever its format bits, so finding it blank shows that the
    // row's format texts were cleared along with its name and index.
    EXPECT_EQ(Text(block->captureDevices[1].szFormats[1]), "");

    // No adapter now: -9, and the count copy keeps the last successful count.
    devices.capture = {Device(5, "Built-in Audio")};
    EXPECT_EQ(enumeration.EnumRecDevices(), DeviceEnumeration::kNoCaptureAdapter);
    EXPECT_EQ(block->nAdapterCaptureDevices, 0);
    // Here the two counts part: the block says 0 and the copy still says 1. The copy does not tell
    // whether an adapter is present now.
    EXPECT_EQ(enumeration.adapterCaptureCountCopy(), 1);
}

TEST_F(DeviceEnumerationTest, CaptureEnumerationClearsTheAdapterPlaybackCount) {
    devices.capture = {Device(1, "Mic (KM-7T_00123)")};
    devices.playback = {Device(2, "Speaker (KM-7T_00123)")};
    ASSERT_EQ(enumeration.EnumAudioDevices(), 0);
    ASSERT_EQ(block->nAdapterPlaybackDevices, 1);
    // Running the capture pass alone leaves the block without an adapter playback count, though
    // the total stays. The playback pass has to follow before that count can be used again.
    ASSERT_EQ(enumeration.EnumRecDevices(), 0);
    EXPECT_EQ(block->nAdapterPlaybackDevices, 0);
    EXPECT_EQ(block->nPlaybackDevices, 1);
}

TEST_F(DeviceEnumerationTest, StartUpResults) {
    struct Case {
        const char* what;
        bool reachable;
        std::vector<SoundDevice> capture;
        std::vector<SoundDevice> playback;
        int result;
        // How often the playback list was requested. It tells a playback pass that found nothing
        // from one that was never started, which the result code alone does not prove.
        int playbackAsked;
    };
    const Case cases[] = {
        {"both sides found",
         true,
         {Device(1, "Mic (KM-7T_00123)")},
         {Device(2, "Speaker (KM-7T_00123)")},
         0,
         1},
        {"no adapter output",
         true,
         {Device(1, "Mic (KM-7T_00123)")},
         {Device(2, "Built-in Audio")},
         DeviceEnumeration::kNoPlaybackAdapter,
         1},
        {"no output device at all",
         true,
         {Device(1, "Mic (KM-7T_00123)")},
         {},
         DeviceEnumeration::kNoPlaybackAdapter,
         1},
        {"no adapter input: outputs not looked at",
         true,
         {Device(1, "Built-in Audio")},
         {Device(2, "Speaker (KM-7T_00123)")},
         DeviceEnumeration::kNoCaptureAdapter,
         0},
        {"no capture device at all",
         true,
         {},
         {Device(2, "Speaker (KM-7T_00123)")},
         DeviceEnumeration::kNoCaptureAdapter,
         0},
        {"sound server unreachable",
         false,
         {Device(1, "Mic (KM-7T_00123)")},
         {Device(2, "Speaker (KM-7T_00123)")},
         DeviceEnumeration::kNoCaptureAdapter,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new block and a new table for each case, so neither rows nor the request counter carry
        // over.
        auto fresh = std::make_unique<SettingsRecord>();
        TableSoundDevices table;
        table.reachable = c.reachable;
        table.capture = c.capture;
        table.playback = c.playback;
        DeviceEnumeration e(*fresh, table);
        EXPECT_EQ(e.EnumAudioDevices(), c.result);
        EXPECT_EQ(table.playbackAsked, c.playbackAsked);
        // When the server is unreachable the table still holds a matching adapter, yet the total
        // must be 0 and the result is the same as for a missing adapter.
        EXPECT_EQ(fresh->nCaptureDevices, c.reachable ? static_cast<int>(c.capture.size()) : 0);
    }
}

}  // namespace
}  // namespace km7t
