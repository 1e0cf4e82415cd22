#pragma once
// The playback window's search area without its widgets: it owns the
// window's RecordingSearch and runs it on the area's handlers (the opening,
// 検索実行, 検索クリア, a click on a column header), showing the fields and the
// rows through ISearchArea. A double click hands PlayFilePath to the window's
// LoadPlayFile.
//
// Only an opened search (recordings kept in the local folder) answers its
// handlers; otherwise the area stays disabled and its list empty.
//
// UI thread only.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "player/PlayerView.h"
#include "player/RecordingSearch.h"

namespace km7t {

class PlayerSearch {
public:
    // `folder` is RecFileLocalPcFolder; `clock` gives today for the range.
    PlayerSearch(ISearchArea& area, const IClock& clock, std::string folder);

    // The window opens: with `local` (SaveLocation 0) the area is enabled,
    // the range set to today and every recording listed; otherwise the area
    // is disabled and nothing is listed.
    void Open(bool local);
    // The area stays off (the window could not take over the device events).
    void Disable();

    // 検索実行: the fields and the range as entered, the range applied.
    void OnRunSearch();
    // 検索クリア: empty criteria, today's range, every recording listed.
    void OnClearSearch();
    // A click on the header of `column` (0 to 4).
    void OnHeaderClicked(int column);

    // The path a double click on `row` hands to the player (the folder and
    // "/" alone with no row).
    std::string PlayFilePath(std::optional<std::size_t> row) const;

    bool IsOpen() const { return m_open; }
    RecordingSearch& Search() { return m_search; }
    const RecordingSearch& Search() const { return m_search; }

private:
    template <class Change>
    void Relist(Change change);

    ISearchArea& m_area;
    RecordingSearch m_search;
    bool m_open = false;
};

}  // namespace km7t
