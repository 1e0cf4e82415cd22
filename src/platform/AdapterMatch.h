#pragma once
// Which sound devices are the KM-7T adapter, and under what adapter name.
//
// One rule for the recorder's device enumeration, the device library
// (KM7TLib) and `km7tctl devices`, so that all three always agree on the
// device. It is pure: the callers hand over what the sound server says of a
// device (name, description, a few properties, whether a source is the
// monitor of a sink).
//
// The rule, in this order:
//  1. A monitor of a sink is never the adapter (it records what the computer
//     plays, and "Monitor of Speaker (KM-7T_00123)" names the adapter too).
//  2. The AdapterDevice setting, when it names this device (by server name
//     or whole description), makes it the adapter.
//  3. A description holding an adapter name ("KM-7T" and more, up to the
//     first ")" or blank or the end, longer than "KM-7T": "Mic (KM-7T_00123)",
//     "KM-7T_00123 Mono") gives that name.
//  4. A device that says "KM-7T" without a serial number (the description
//     "KM-7T Analog Stereo", or the properties device.product.name or
//     device.serial) is named "KM-7T_" + the serial number from its
//     properties (device.serial, ID_SERIAL_SHORT; see SerialOf).
//  5. Anything else is not the adapter; the verdict says why.
// A device taken by rule 2 without any serial number is named "KM-7T_": the
// device library then leaves the SerialNumber setting as it is.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km7t {

// The properties the rule reads, in the order it reads them.
inline constexpr const char* kAdapterProperties[] = {"device.serial", "ID_SERIAL_SHORT",
                                                     "device.product.name"};

// Those of kAdapterProperties that `lookup` (the server's property list:
// nullptr for a missing key) has with a value, in that order.
std::vector<std::pair<std::string, std::string>> AdapterPropertiesFrom(
    const std::function<const char*(const char* key)>& lookup);

struct DeviceFacts {
    enum class Kind { Source, Sink };
    Kind kind = Kind::Source;
    std::string name;         // the server's name ("alsa_input.usb-...")
    std::string description;  // "KM-7T Analog Stereo"
    bool monitor = false;     // a source that is the monitor of a sink
    // Those of kAdapterProperties the device has (key, value).
    std::vector<std::pair<std::string, std::string>> properties;

    std::string Property(std::string_view key) const;
};

// The AdapterDevice setting: "SOURCE|SINK", each the server name or the
// whole description of a device. Without "|" only the capture source is
// named and the sink is found by the rule (its adapter name must be the
// source's). Blanks around either part are ignored; empty: no override.
struct AdapterOverride {
    std::string source;
    std::string sink;
    bool empty() const { return source.empty() && sink.empty(); }
};
AdapterOverride ParseAdapterOverride(std::string_view value);

struct AdapterVerdict {
    bool adapter = false;
    std::string adapterName;  // "KM-7T_00123"; empty when not the adapter
    // The description cut where the adapter name ends, for the playback rows
    // ("Speaker (KM-7T_00123"); the whole description under rules 2 and 4.
    std::string cutName;
    std::string why;  // how it was taken, or why not
    // How near a device that is not the adapter came: 2 says "KM-7T"
    // somewhere, 1 is a USB sound device, 0 anything else. The closest one is
    // named when no adapter is found.
    int closeness = 0;
};
AdapterVerdict JudgeAdapterDevice(const DeviceFacts& device, const AdapterOverride& override);

// The adapter name in a text (rule 3), or nothing.
std::optional<std::string> AdapterNameIn(std::string_view text);

// The serial number the properties give: device.serial (udev's ID_SERIAL,
// "Vendor_Model_Serial"): what follows "KM-7T_" when it holds "KM-7T", else
// the part after its last "_", else all of it; then ID_SERIAL_SHORT as it
// is. Empty when none; a value with blanks or control characters is not a
// serial number.
std::string SerialOf(const DeviceFacts& device);

}  // namespace km7t
