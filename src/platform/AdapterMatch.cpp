#include "AdapterMatch.h"

namespace km7t {

namespace {

constexpr std::string_view kAdapterWord = "KM-7T";
constexpr std::string_view kAdapterPrefix = "KM-7T_";
constexpr std::size_t kMinAdapterChars = 6;  // longer than "KM-7T"

std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The end of an adapter name that starts at `start`.
std::size_t AdapterNameEnd(std::string_view text, std::size_t start) {
    const std::size_t end = text.find_first_of(") \t", start);
    return end == std::string_view::npos ? text.size() : end;
}

// A serial number goes into the adapter name and from there into file
// names: printable ASCII without blanks only.
bool PlausibleSerial(std::string_view serial) {
    if (serial.empty()) return false;
    for (char c : serial) {
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

bool SaysAdapter(const DeviceFacts& device) {
    if (device.description.find(kAdapterWord) != std::string::npos) return true;
    for (const auto& [key, value] : device.properties) {
        if (key != "ID_SERIAL_SHORT" && value.find(kAdapterWord) != std::string::npos) return true;
    }
    return false;
}

bool LooksUsb(const DeviceFacts& device) {
    return device.name.find("usb") != std::string::npos ||
           device.description.find("USB") != std::string::npos;
}

AdapterVerdict NotAdapter(std::string why, int closeness) {
    AdapterVerdict verdict;
    verdict.why = std::move(why);
    verdict.closeness = closeness;
    return verdict;
}

AdapterVerdict Adapter(std::string name, std::string cutName, std::string why) {
    AdapterVerdict verdict;
    verdict.adapter = true;
    verdict.adapterName = std::move(name);
    verdict.cutName = std::move(cutName);
    verdict.why = std::move(why);
    return verdict;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AdapterPropertiesFrom(
    const std::function<const char*(const char* key)>& lookup) {
    std::vector<std::pair<std::string, std::string>> properties;
    for (const char* key : kAdapterProperties) {
        if (const char* value = lookup(key); value != nullptr && *value != '\0')
            properties.emplace_back(key, value);
    }
    return properties;
}

std::string DeviceFacts::Property(std::string_view key) const {
    for (const auto& [k, v] : properties) {
        if (k == key) return v;
    }
    return {};
}

AdapterOverride ParseAdapterOverride(std::string_view value) {
    AdapterOverride result;
    const std::size_t bar = value.find('|');
    result.source = std::string(Trimmed(value.substr(0, bar)));
    if (bar != std::string_view::npos) result.sink = std::string(Trimmed(value.substr(bar + 1)));
    return result;
}

std::optional<std::string> AdapterNameIn(std::string_view text) {
    const std::size_t start = text.find(kAdapterWord);
    if (start == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(start, AdapterNameEnd(text, start) - start);
    if (CharacterCount(name) < kMinAdapterChars) return std::nullopt;
    return std::string(name);
}

std::string SerialOf(const DeviceFacts& device) {
    const std::string serial = device.Property("device.serial");
    if (!serial.empty()) {
        std::string_view candidate = serial;
        if (const std::size_t at = candidate.find(kAdapterWord); at != std::string_view::npos) {
            // "..._KM-7T_00123": the serial follows the model; "..._KM-7T"
            // alone has none.
            candidate = candidate.substr(at + kAdapterWord.size());
            candidate = candidate.starts_with('_') ? candidate.substr(1) : std::string_view{};
            candidate = candidate.substr(0, AdapterNameEnd(candidate, 0));
        } else if (const std::size_t bar = candidate.rfind('_'); bar != std::string_view::npos) {
            candidate = candidate.substr(bar + 1);
        }
        if (PlausibleSerial(candidate)) return std::string(candidate);
    }
    const std::string shortSerial = device.Property("ID_SERIAL_SHORT");
    if (PlausibleSerial(shortSerial)) return shortSerial;
    return {};
}

namespace {

// Rules 3 to 5.
AdapterVerdict JudgeByName(const DeviceFacts& device) {
    if (auto name = AdapterNameIn(device.description)) {
        const std::size_t start = device.description.find(kAdapterWord);
        return Adapter(std::move(*name),
                       device.description.substr(0, AdapterNameEnd(device.description, start)),
                       "adapter name in the description");
    }
    if (SaysAdapter(device)) {
        const std::string serial = SerialOf(device);
        if (serial.empty()) {
            return NotAdapter(
                "name too short: \"KM-7T\" without a serial number (no device.serial or "
                "ID_SERIAL_SHORT property)",
                2);
        }
        return Adapter(std::string(kAdapterPrefix) + serial, device.description,
                       "KM-7T with the serial number of its properties");
    }
    return NotAdapter("no KM-7T in the description or properties", LooksUsb(device) ? 1 : 0);
}

}  // namespace

AdapterVerdict JudgeAdapterDevice(const DeviceFacts& device, const AdapterOverride& override) {
    const bool source = device.kind == DeviceFacts::Kind::Source;
    if (source && device.monitor) return NotAdapter("monitor of a sink", 0);

    const std::string& named = source ? override.source : override.sink;
    AdapterVerdict byName = JudgeByName(device);
    if (named.empty()) return byName;
    if (named != device.name && named != device.description) {
        // The setting names the device to use; no other one is taken.
        if (!byName.adapter) return byName;
        return NotAdapter("the AdapterDevice setting names another device (" + named + ")", 2);
    }
    const std::string why = "named by the AdapterDevice setting";
    if (byName.adapter) {
        byName.why = why;
        return byName;
    }
    return Adapter(std::string(kAdapterPrefix) + SerialOf(device), device.description, why);
}

}  // namespace km7t
