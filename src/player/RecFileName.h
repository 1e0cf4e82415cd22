#pragma once
// Reading a recording's file name for the player's search: whether a name in
// the recordings folder is a recording that meets the search fields, and the
// row the result list shows for it. The search looks at names only; the
// files are never opened.
//
// A listed name has the shape settings/RecordingFileNames.h writes:
//
//   TTTTT-YYYYMMDDhhmmss_YYYYMMDDhhmmss_S_E_B_STEREO_<remark>.wav
//
// The stem (the name without its last four characters) is cut at its "_"
// characters into tokens 0 to 5 and the remark (everything after the sixth
// "_", which may hold further "_"). A name is listed when:
//  - it is 52 to 129 characters long and ends in ".wav" or ".mp3" in any
//    letter case;
//  - token 0 has exactly 20 characters, token 1 exactly 14 that read as a
//    valid date and time (year, month, day, hour, minute, second; each piece
//    by its leading digits), inside the range when dates are used (both ends
//    included);
//  - tokens 2 and 3 (serial and extension number) have 1 to 5 characters,
//    token 4 (site number) 0 to 5, token 5 is "STEREO";
//  - the remark has at most 64 characters;
//  - each non-empty criterion occurs in its token as it is spelt (a
//    substring, exact case); an empty remark meets only an empty remark
//    criterion.
// Lengths are CP932 bytes, the measure the recorder's own limits use (a
// remark of 64 CP932 bytes is accepted at registration, so it is listed
// here). Names are UTF-8 as the file system gives them; substrings are
// matched on whole characters.
//
// Pure functions; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace km7t {

// The columns of the result list, in their order.
enum RecFileColumn : int {
    kSiteColumn = 0,        // "拠点番号": token 4
    kExtensionColumn = 1,   // "内線番号": token 3
    kSerialColumn = 2,      // "シリアルＮＯ．": token 2
    kRecordedAtColumn = 3,  // "録音日時": token 1, as it stands in the name
    kFileNameColumn = 4,    // "ファイル名": the whole name
    kRecFileColumnCount = 5,
};

// Sort directions of a column.
inline constexpr int kAscending = 1;
inline constexpr int kDescending = 2;

// What the search area holds. The number criteria are digits of at most 5
// characters and the remark at most 64 (the fields allow no more); the range
// is used to the second (milliseconds are ignored).
struct SearchFields {
    std::string siteNumber;
    std::string extensionNumber;
    std::string serialNumber;
    std::string remark;
    LocalDateTime start;
    LocalDateTime end;
};

// One row of the result list. The texts of columns 0 to 3 are pieces of the
// file name; their values as decimal integers (leading digits, 0 when there
// are none) are read once, for sorting.
struct RecFileRow {
    struct Span {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
    };

    std::string fileName;  // as the file system gives it
    std::array<Span, 4> spans{};        // columns 0 to 3 inside fileName
    std::array<long long, 4> values{};  // columns 0 to 3 as integers
    // The name in CP932, the order of the file-name column; empty when the
    // name is ASCII (then it is the name itself).
    std::string cp932Name;

    // The text of `column` (0 to 4); empty for any other column.
    std::string_view Text(int column) const;
    // The bytes the file-name column orders by.
    std::string_view NameOrderKey() const { return cp932Name.empty() ? fileName : cp932Name; }
};

// A date and time as one number YYYYMMDDhhmmss, the order of time.
long long DateTimeKey(const LocalDateTime& t);

// The row of `fileName` when the name is a recording that meets `fields`
// (the date range only when `useDates`); nothing otherwise.
std::optional<RecFileRow> MatchRecFileName(std::string_view fileName, const SearchFields& fields,
                                           bool useDates);

// The comparison of two rows on `column` in `direction` (1 ascending, 2
// descending). File names compare byte by byte in CP932, negated when
// descending (0 only for the same name). Columns 0 to 3 compare as integers:
// ascending gives +1 when `a` is greater and -1 otherwise, descending +1 when
// `a` is less or equal and -1 otherwise, so equal values give -1 ascending
// and +1 descending. That answer for equal rows is no ordering a sort may be
// given (a row would come before itself); SortRecFileList sorts by the
// strict order it describes for unequal rows instead.
int CompareRecFileRows(const RecFileRow& a, const RecFileRow& b, int column, int direction);

}  // namespace km7t
