// Recording names from hand-edited settings and typed remarks: whatever the
// serial, extension and site numbers and the remark hold, a name is one plain
// file name of the fixed shape, and its numbers are small and non-negative.
#include "FuzzSupport.h"
#include "settings/RecordingFileNames.h"
#include "platform/Cp932.h"

namespace {

bool PlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

int CountOf(std::string_view s, char c) {
    int n = 0;
    for (const char x : s) n += x == c;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace km7t;
    fuzz::Input in(data, size);
    const std::string_view device = in.Field();
    const std::string_view serial = in.Field();
    const std::string_view extension = in.Field();
    const std::string_view base = in.Field();
    const std::string_view remark = in.Rest();

    for (const std::string_view number : {serial, extension, base}) {
        const int v = LeadingDigitsValue(number);
        FUZZ_CHECK(v >= 0 && v <= 99999);
    }
    const std::string tag = AdapterTag(device, serial);
    FUZZ_CHECK(Cp932Length(tag) <= kNameNumberBytes);
    FUZZ_CHECK(tag.find('_') == std::string::npos && tag.find('.') == std::string::npos);

    const LocalDateTime start{2026, 12, 14, 9, 5, 7, 0};
    const std::string capture = CaptureFileName(device, serial, extension, base, start);
    FUZZ_CHECK(PlainFileName(capture));
    FUZZ_CHECK(capture.size() > 4 && capture.substr(capture.size() - 4) == ".wav");
    FUZZ_CHECK(capture.find(".wav") == capture.size() - 4);
    // Tag-time, time, serial, extension, site, channel word, remark: six "_".
    FUZZ_CHECK(CountOf(capture, '_') == 6);

    const std::string final = FinalFileName(capture, remark);
    FUZZ_CHECK(PlainFileName(final));
    FUZZ_CHECK(final.substr(0, capture.size() - 4) == capture.substr(0, capture.size() - 4));
    FUZZ_CHECK(final.size() >= 4 && final.substr(final.size() - 4) == ".wav");

    return 0;
}
