#pragma once
// The search area of the playback window without its widgets: the search
// fields, the result rows and the sort state, and the handlers of 検索実行,
// 検索クリア, a click on a column header and a double click on a row.
//
// The recordings folder (RecFileLocalPcFolder) is searched at its top level
// only; every row is read out of a file name (RecFileName.h). A listing
// keeps the rows in ascending order of their site-number text, as they are
// inserted; rows of the same site number in the order of their time, then of
// their name.
//
// Sorting on a header click: the first click on a column sorts it
// ascending, the next click on the same column descending, and so on; a
// click on another column starts that one ascending (every other column is
// set back to descending). Rows whose values are equal keep their order
// among themselves.
//
// Used on the UI thread only (the playback window's); not thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "player/RecFileName.h"

namespace km7t {

// Every recording in `folder` (top level, sub-folders left out) that meets
// `fields` (the range only when `useDates`), in the order the folder gives
// the names. Empty when the folder is missing or cannot be read. The folder
// is read once; a file's type is asked only when the folder does not tell it.
std::vector<RecFileRow> ListRecFiles(const std::string& folder, const SearchFields& fields,
                                     bool useDates);

class RecordingSearch {
public:
    // `folder` is RecFileLocalPcFolder; `clock` gives today's date for the
    // default range.
    RecordingSearch(const IClock& clock, std::string folder);

    // When the window opens with SaveLocation 0: today's range, every
    // recording listed, every column's direction descending, first sort ahead.
    void InitSearch();
    // 検索実行. `entered` holds the criteria and the range as the pickers show
    // it, to the minute: the seconds stay those the range was given by
    // InitSearch or ClearSearch (00 for the start, 59 for the end).
    void RunSearch(const SearchFields& entered);
    // 検索クリア: today's range, empty criteria, every recording listed
    // (whatever its date); the sort state stays.
    void ClearSearch();
    // Fills the rows from the folder; `useDates` applies the range.
    void ListRecFiles(bool useDates);

    // A click on the header of `column` (0 to 4). Returns the new order as
    // the old row index at each new position (for selections to follow).
    std::vector<std::uint32_t> SortRecFileList(int column);

    // What a double click on `row` hands to the player: the folder, "/" and
    // the row's file name; with no row selected (nullopt or out of range) the
    // folder and "/" alone, which the player does not load.
    std::string PlayFilePath(std::optional<std::size_t> row) const;

    const SearchFields& Fields() const { return m_fields; }
    const std::vector<RecFileRow>& Rows() const { return m_rows; }
    const std::string& Folder() const { return m_folder; }
    int Direction(int column) const;
    int SortColumn() const { return m_sortColumn; }

private:
    void SetTodaysRange();
    std::vector<std::uint32_t> SortRows(int column, int direction);

    const IClock& m_clock;
    std::string m_folder;
    SearchFields m_fields;
    std::vector<RecFileRow> m_rows;
    int m_directions[kRecFileColumnCount] = {kDescending, kDescending, kDescending, kDescending,
                                             kDescending};
    int m_sortColumn = 0;
    bool m_firstSort = true;
};

}  // namespace km7t
