/*
 * Runs the recording search for the playback window and brackets each change of its rows with
 * calls to the search area. OnRunSearch, OnClearSearch and OnHeaderClicked do nothing until Open
 * has been called for local recordings.
 */
#include "player/PlayerSearch.h"

#include <utility>
#include <vector>

namespace km7t {

PlayerSearch::PlayerSearch(ISearchArea& area, const IClock& clock, std::string folder)
    : m_area(area), m_search(clock, std::move(folder)) {}

// The area must hear of the change before and after it. The fields are shown last, from the search
// itself, so they match the criteria it now holds.
template <class Change>
void PlayerSearch::Relist(Change change) {
    m_area.BeginListing();
    change();
    m_area.EndListing();
    m_area.ShowSearchFields(m_search.Fields());
}

void PlayerSearch::Open(bool local) {
    m_open = local;
    m_area.EnableSearchArea(local);
    if (local) Relist([this] { m_search.InitSearch(); });
}

void PlayerSearch::Disable() {
    m_open = false;
    m_area.EnableSearchArea(false);
}

void PlayerSearch::OnRunSearch() {
    if (!m_open) return;
    const SearchFields entered = m_area.EnteredSearchFields();
    Relist([this, &entered] { m_search.RunSearch(entered); });
}

void PlayerSearch::OnClearSearch() {
    if (!m_open) return;
    Relist([this] { m_search.ClearSearch(); });
}

void PlayerSearch::OnHeaderClicked(int column) {
    if (!m_open || column < 0 || column >= kRecFileColumnCount) return;
    m_area.BeginSort();
    const std::vector<std::uint32_t> order = m_search.SortRecFileList(column);
    m_area.EndSort(column, order);
}

std::string PlayerSearch::PlayFilePath(std::optional<std::size_t> row) const {
    return m_search.PlayFilePath(row);
}

}  // namespace km7t
