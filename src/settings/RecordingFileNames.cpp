#include "settings/RecordingFileNames.h"

#include <cstdio>
#include <cstring>

#include "platform/Cp932.h"
#include "settings/SettingValues.h"

namespace km7t {
namespace {

// Characters no file name may hold on either platform the recordings reach
// (the local folder here, an FTP server that may run Windows).
bool IsForbiddenInFileName(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
    switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

// Replacing single ASCII bytes is safe in UTF-8: they never occur inside a
// multi-byte character.
std::string ReplaceBytes(std::string text, bool (*replace)(char)) {
    for (char& c : text) {
        if (replace(c)) c = '-';
    }
    return text;
}

bool IsUnsafeInTag(char c) {
    return IsForbiddenInFileName(c) || c == '_' || c == '.';
}

std::string NameNumberText(std::string_view text) {
    return CutToCp932Bytes(text, kNameNumberBytes);
}

}  // namespace

std::string AdapterTag(std::string_view deviceName, std::string_view serialNumber) {
    if (deviceName.find("KM-7T") == std::string_view::npos) return std::string(kForeignAdapterTag);
    return ReplaceBytes(NameNumberText(serialNumber), IsUnsafeInTag);
}

long long LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    // Callers pass short texts; the bound only keeps a long one from
    // overflowing.
    for (int digits = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 18;
         ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int LeadingDigitsValue(std::string_view text) {
    // Five bytes at most, so the value always fits. A name's number field
    // is never negative: a minus sign gives 0, as no digits do.
    const long long value = LeadingInteger(NameNumberText(text));
    return value < 0 ? 0 : static_cast<int>(value);
}

std::string CaptureFileName(std::string_view deviceName, std::string_view serialNumber,
                            std::string_view extensionNumber, std::string_view baseNumber,
                            const LocalDateTime& start) {
    const std::string tag = AdapterTag(deviceName, serialNumber);
    // The serial-number field is the tag's value (0 for "xKM7T"); the digits
    // of the tag are those of the serial number, as replacement leaves digits.
    const int serial = LeadingDigitsValue(tag);

    char time[32];
    std::snprintf(time, sizeof time, "%04d%02d%02d%02d%02d%02d", start.year, start.month, start.day,
                  start.hour, start.minute, start.second);

    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%d_%d_%d", serial, LeadingDigitsValue(extensionNumber),
                  LeadingDigitsValue(baseNumber));

    std::string name = tag;
    name += '-';
    name += time;
    name += '_';
    name += time;
    name += '_';
    name += numbers;
    name += '_';
    name += kChannelWord;
    name += "_.wav";
    return name;
}

std::string FinalFileName(std::string_view captureName, std::string_view remark) {
    const std::size_t cut = captureName.find(".wav");
    std::string name(captureName.substr(0, cut));  // npos keeps it whole
    name += ReplaceBytes(std::string(remark), IsForbiddenInFileName);
    name += ".wav";
    return name;
}

std::string RemarkForMode(int recMode, std::string_view preRemark, std::string_view windowRemark) {
    return std::string(recMode == 0 ? preRemark : windowRemark);
}

std::optional<std::string> CheckFileNameChars(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes of multi-byte UTF-8 characters are all >= 0x80 and pass.
        const bool refused = c < 0x20 || c == 0x7F || std::strchr("\"<>|*?\\/:", c) != nullptr;
        if (refused) {
            std::string rest(text.substr(0, i));
            rest.append(text.substr(i + 1));
            return rest;
        }
    }
    return std::nullopt;
}

}  // namespace km7t
