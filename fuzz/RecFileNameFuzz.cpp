// File names of the recordings folder as the player's search reads them:
// whatever a name holds, the answer is the same every time, a listed row lies
// inside its name and meets the criteria, criteria only ever narrow, and a
// name the recorder builds (settings/RecordingFileNames) with a full adapter
// tag and a remark the registration accepts is always listed, also when its
// own numbers and remark are the criteria.
#include "FuzzSupport.h"
#include "platform/Cp932.h"
#include "player/RecFileName.h"
#include "settings/RecordingFileNames.h"

namespace {

using namespace km7t;

bool SameRow(const std::optional<RecFileRow>& a, const std::optional<RecFileRow>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    for (int c = 0; c < kRecFileColumnCount; ++c)
        if (a->Text(c) != b->Text(c)) return false;
    return a->values == b->values && a->cp932Name == b->cp932Name;
}

void CheckRow(std::string_view name, const RecFileRow& row, const SearchFields& fields) {
    FUZZ_CHECK(row.fileName == name);
    FUZZ_CHECK(row.Text(kFileNameColumn) == name);
    for (const RecFileRow::Span& s : row.spans)
        FUZZ_CHECK(std::size_t{s.offset} + s.length <= name.size());
    const std::size_t width = Cp932Length(name);
    FUZZ_CHECK(width >= 52 && width <= 129);
    FUZZ_CHECK(row.NameOrderKey() == Utf8ToCp932(name));
    FUZZ_CHECK(row.Text(kRecordedAtColumn).size() >= 14);
    // The numbers read as atoi reads them: a number token of at most five
    // bytes may carry a minus sign; the time is a real date, never negative.
    for (const long long v : row.values) FUZZ_CHECK(v > -10000 && v < 100000000000000LL);
    FUZZ_CHECK(row.values[kRecordedAtColumn] >= 0);
    FUZZ_CHECK(row.Text(kSerialColumn).find(fields.serialNumber) != std::string_view::npos);
    FUZZ_CHECK(row.Text(kExtensionColumn).find(fields.extensionNumber) != std::string_view::npos);
    FUZZ_CHECK(row.Text(kSiteColumn).find(fields.siteNumber) != std::string_view::npos);
    FUZZ_CHECK(name.find(fields.remark) != std::string_view::npos);
    FUZZ_CHECK(CompareRecFileRows(row, row, kFileNameColumn, kAscending) == 0);
}

// A real date and time out of two input bytes.
LocalDateTime TimeOf(std::uint8_t a, std::uint8_t b) {
    return LocalDateTime{1970 + a % 130, 1 + b % 12, 1 + (a ^ b) % 28, b % 24, a % 60,
                         (a + b) % 60, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const LocalDateTime start = TimeOf(in.Byte(), in.Byte());
    const LocalDateTime end = TimeOf(in.Byte(), in.Byte());
    SearchFields fields;
    fields.serialNumber = std::string(in.Field());
    fields.extensionNumber = std::string(in.Field());
    fields.siteNumber = std::string(in.Field());
    fields.remark = std::string(in.Field());
    fields.start = start;
    fields.end = end;
    const std::string_view name = in.Rest();
    const bool useDates = (flags & 1) != 0;

    // Any name: the same answer twice, a row that keeps to its name.
    const std::optional<RecFileRow> row = MatchRecFileName(name, fields, useDates);
    FUZZ_CHECK(SameRow(row, MatchRecFileName(name, fields, useDates)));
    if (row) {
        CheckRow(name, *row, fields);
        FUZZ_CHECK(MatchRecFileName(name, SearchFields{}, false).has_value());
        // A time of digits alone is the time compared with the range.
        const std::string_view time = row->Text(kRecordedAtColumn);
        if (useDates && time.find_first_not_of("0123456789") == std::string_view::npos) {
            const long long t = row->values[kRecordedAtColumn];
            FUZZ_CHECK(t >= DateTimeKey(start) && t <= DateTimeKey(end));
        }
    }

    // The same bytes as the recorder's settings: its name lists itself.
    const std::string device = (flags & 2) ? "Mic (KM-7T_00123)" : "USB Audio";
    const std::string built =
        FinalFileName(CaptureFileName(device, fields.serialNumber, fields.extensionNumber,
                                      fields.siteNumber, start),
                      name);
    const std::string tag = AdapterTag(device, fields.serialNumber);
    const std::size_t remarkAt = built.find("STEREO_") + 7;
    const std::string remark = built.substr(remarkAt, built.size() - 4 - remarkAt);
    if (Cp932Length(tag) == 5 && Cp932Length(remark) <= 64) {
        const std::optional<RecFileRow> own = MatchRecFileName(built, SearchFields{}, false);
        FUZZ_CHECK(own.has_value());
        CheckRow(built, *own, SearchFields{});
        FUZZ_CHECK(own->values[kRecordedAtColumn] == DateTimeKey(start));
        FUZZ_CHECK(own->values[kExtensionColumn] == LeadingDigitsValue(fields.extensionNumber));
        FUZZ_CHECK(own->values[kSiteColumn] == LeadingDigitsValue(fields.siteNumber));
        SearchFields self;
        self.serialNumber = std::string(own->Text(kSerialColumn));
        self.extensionNumber = std::string(own->Text(kExtensionColumn));
        self.siteNumber = std::string(own->Text(kSiteColumn));
        self.remark = remark;
        self.start = start;
        self.end = start;
        FUZZ_CHECK(SameRow(MatchRecFileName(built, self, true), own));
    }
    return 0;
}
