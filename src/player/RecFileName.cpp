#include "player/RecFileName.h"

#include <algorithm>

#include "platform/Cp932.h"
#include "settings/RecordingFileNames.h"

namespace km7t {
namespace {

constexpr std::size_t kShortestName = 52;
constexpr std::size_t kLongestName = 129;
constexpr std::size_t kTagAndTimeLength = 20;
constexpr std::size_t kTimeLength = 14;
constexpr std::size_t kLongestNumber = 5;
constexpr std::size_t kLongestRemark = 64;
constexpr std::size_t kExtensionLength = 4;
constexpr int kTokenCount = 6;
constexpr std::string_view kChannelWord = "STEREO";

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// CP932 bytes of a piece of the name. Most names are ASCII, where bytes and
// characters agree; only the others pay for a conversion.
std::size_t Cp932Width(std::string_view text) {
    return IsAscii(text) ? text.size() : Cp932Length(text);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasRecordingExtension(std::string_view name) {
    if (name.size() < kExtensionLength) return false;
    std::string ext(name.substr(name.size() - kExtensionLength));
    std::transform(ext.begin(), ext.end(), ext.begin(), Lower);
    return ext == ".wav" || ext == ".mp3";
}

// The integer at the start of `text` as atoi reads it (blanks, a sign,
// digits), 0 when there is none. Every caller passes at most 14 characters,
// so the value always fits.
long long LeadingDigits(std::string_view text) { return LeadingInteger(text); }

bool IsLeapYear(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(long long year, long long month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The time token read piece by piece (CP932 bytes 1-4, 5-6, ...), as its key
// YYYYMMDDhhmmss; nothing when the pieces are no real date and time.
std::optional<long long> ReadTimeToken(std::string_view token) {
    const std::string bytes = IsAscii(token) ? std::string(token) : Utf8ToCp932(token);
    const std::string_view t = bytes;
    const long long year = LeadingDigits(t.substr(0, 4));
    const long long month = LeadingDigits(t.substr(4, 2));
    const long long day = LeadingDigits(t.substr(6, 2));
    const long long hour = LeadingDigits(t.substr(8, 2));
    const long long minute = LeadingDigits(t.substr(10, 2));
    const long long second = LeadingDigits(t.substr(12, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

bool Contains(std::string_view token, std::string_view criterion) {
    return criterion.empty() || token.find(criterion) != std::string_view::npos;
}

bool NumberFits(std::size_t width, std::size_t shortest) {
    return width >= shortest && width <= kLongestNumber;
}

RecFileRow::Span SpanOf(std::string_view name, std::string_view piece) {
    return {static_cast<std::uint16_t>(piece.data() - name.data()),
            static_cast<std::uint16_t>(piece.size())};
}

}  // namespace

std::string_view RecFileRow::Text(int column) const {
    if (column == kFileNameColumn) return fileName;
    if (column < 0 || column > kRecordedAtColumn) return {};
    const Span s = spans[static_cast<std::size_t>(column)];
    return std::string_view(fileName).substr(s.offset, s.length);
}

long long DateTimeKey(const LocalDateTime& t) {
    return ((((t.year * 100LL + t.month) * 100 + t.day) * 100 + t.hour) * 100 + t.minute) * 100 +
           t.second;
}

std::optional<RecFileRow> MatchRecFileName(std::string_view fileName, const SearchFields& fields,
                                           bool useDates) {
    // A name of fewer bytes than the shortest listed one is refused before it
    // is measured: no character takes more bytes in CP932 than in UTF-8.
    if (fileName.size() < kShortestName || !HasRecordingExtension(fileName)) return std::nullopt;
    const bool ascii = IsAscii(fileName);
    if (ascii && fileName.size() > kLongestName) return std::nullopt;

    const std::string_view stem = fileName.substr(0, fileName.size() - kExtensionLength);
    std::array<std::string_view, kTokenCount> tokens;
    std::size_t from = 0;
    for (int i = 0; i < kTokenCount; ++i) {
        const std::size_t cut = stem.find('_', from);
        if (cut == std::string_view::npos) return std::nullopt;
        tokens[static_cast<std::size_t>(i)] = stem.substr(from, cut - from);
        from = cut + 1;
    }
    const std::string_view remark = stem.substr(from);

    // A name that is not ASCII is converted once: its CP932 length is the
    // name's, and the remark's is what the tokens before it leave.
    std::string cp932;
    if (!ascii) {
        cp932 = Utf8ToCp932(fileName);
        if (cp932.size() < kShortestName || cp932.size() > kLongestName) return std::nullopt;
    }
    std::array<std::size_t, kTokenCount> widths;
    std::size_t prefixWidth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        widths[i] = ascii ? tokens[i].size() : Cp932Width(tokens[i]);
        prefixWidth += widths[i] + 1;
    }
    if (!ascii && cp932.size() < prefixWidth + kExtensionLength) return std::nullopt;
    const std::size_t remarkWidth =
        ascii ? remark.size() : cp932.size() - prefixWidth - kExtensionLength;

    if (widths[0] != kTagAndTimeLength || widths[1] != kTimeLength) return std::nullopt;
    const std::optional<long long> time = ReadTimeToken(tokens[1]);
    if (!time) return std::nullopt;
    if (useDates && (*time < DateTimeKey(fields.start) || *time > DateTimeKey(fields.end)))
        return std::nullopt;
    if (!NumberFits(widths[2], 1) || !Contains(tokens[2], fields.serialNumber))
        return std::nullopt;
    if (!NumberFits(widths[3], 1) || !Contains(tokens[3], fields.extensionNumber))
        return std::nullopt;
    if (!NumberFits(widths[4], 0) || !Contains(tokens[4], fields.siteNumber)) return std::nullopt;
    if (tokens[5] != kChannelWord) return std::nullopt;
    if (remark.empty() ? !fields.remark.empty()
                       : remarkWidth > kLongestRemark || !Contains(remark, fields.remark))
        return std::nullopt;

    RecFileRow row;
    row.fileName = std::string(fileName);
    const std::array<std::string_view, 4> columns{tokens[4], tokens[3], tokens[2], tokens[1]};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        row.spans[c] = SpanOf(fileName, columns[c]);
        row.values[c] = LeadingDigits(columns[c]);
    }
    row.cp932Name = std::move(cp932);
    return row;
}

int CompareRecFileRows(const RecFileRow& a, const RecFileRow& b, int column, int direction) {
    if (column == kFileNameColumn) {
        const int c = a.NameOrderKey().compare(b.NameOrderKey());
        const int sign = c < 0 ? -1 : c > 0 ? 1 : 0;
        return direction == kDescending ? -sign : sign;
    }
    if (column < 0 || column > kRecordedAtColumn) return -1;
    const long long x = a.values[static_cast<std::size_t>(column)];
    const long long y = b.values[static_cast<std::size_t>(column)];
    if (direction == kDescending) return x <= y ? 1 : -1;
    return x > y ? 1 : -1;
}

}  // namespace km7t
