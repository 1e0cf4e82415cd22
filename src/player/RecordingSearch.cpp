#include "player/RecordingSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string_view>
#include <utility>

namespace km7t {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Whether the entry `name` of the open folder is a folder, asked of the file
// system only when readdir did not say (some file systems do not).
bool IsFolder(const dirent& entry, int folderFd) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(folderFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

// Puts `rows` into the order `order` gives (the old index at each new place).
void Permute(std::vector<RecFileRow>& rows, const std::vector<std::uint32_t>& order) {
    std::vector<RecFileRow> sorted;
    sorted.reserve(rows.size());
    for (const std::uint32_t i : order) sorted.push_back(std::move(rows[i]));
    rows.swap(sorted);
}

std::vector<std::uint32_t> Identity(std::size_t n) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

// The order of `keys` (each paired with its row index) ascending or
// descending by key; equal keys keep the order of their rows.
template <class Key>
std::vector<std::uint32_t> OrderByKey(std::vector<std::pair<Key, std::uint32_t>>& keys,
                                      bool ascending) {
    std::sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        if (a.first != b.first) return ascending ? a.first < b.first : b.first < a.first;
        return a.second < b.second;
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& key : keys) order.push_back(key.second);
    return order;
}

}  // namespace

std::vector<RecFileRow> ListRecFiles(const std::string& folder, const SearchFields& fields,
                                     bool useDates) {
    std::vector<RecFileRow> rows;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return rows;
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // The folder is asked for "*<serial criterion>*" only.
        if (!fields.serialNumber.empty() && name.find(fields.serialNumber) == std::string_view::npos)
            continue;
        if (entry->d_type == DT_DIR) continue;
        std::optional<RecFileRow> row = MatchRecFileName(name, fields, useDates);
        if (!row || IsFolder(*entry, fd)) continue;
        rows.push_back(std::move(*row));
    }
    return rows;
}

RecordingSearch::RecordingSearch(const IClock& clock, std::string folder)
    : m_clock(clock), m_folder(std::move(folder)) {}

void RecordingSearch::SetTodaysRange() {
    const LocalDateTime now = ToLocalDateTime(m_clock.Now());
    m_fields.start = LocalDateTime{now.year, now.month, now.day, 0, 0, 0, 0};
    m_fields.end = LocalDateTime{now.year, now.month, now.day, 23, 59, 59, 0};
}

void RecordingSearch::InitSearch() {
    SetTodaysRange();
    ListRecFiles(false);
    std::fill(std::begin(m_directions), std::end(m_directions), kDescending);
    m_firstSort = true;
}

void RecordingSearch::RunSearch(const SearchFields& entered) {
    const int startSecond = m_fields.start.second;
    const int endSecond = m_fields.end.second;
    m_fields = entered;
    m_fields.start.second = startSecond;
    m_fields.end.second = endSecond;
    m_fields.start.millisecond = 0;
    m_fields.end.millisecond = 0;
    ListRecFiles(true);
}

void RecordingSearch::ClearSearch() {
    SetTodaysRange();
    m_fields.siteNumber.clear();
    m_fields.extensionNumber.clear();
    m_fields.serialNumber.clear();
    m_fields.remark.clear();
    ListRecFiles(false);
}

void RecordingSearch::ListRecFiles(bool useDates) {
    m_rows = km7t::ListRecFiles(m_folder, m_fields, useDates);
    // Site-number text first (its first eight bytes packed, so most
    // comparisons are of integers), then time, then name.
    struct Key {
        std::uint64_t site;
        long long time;
        std::uint32_t row;
        bool longSite;  // more than the eight bytes packed
    };
    std::vector<Key> keys;
    keys.reserve(m_rows.size());
    for (std::uint32_t i = 0; i < m_rows.size(); ++i) {
        const std::string_view site = m_rows[i].Text(kSiteColumn);
        std::uint64_t packed = 0;
        for (std::size_t b = 0; b < 8; ++b)
            packed = packed << 8 | (b < site.size() ? static_cast<unsigned char>(site[b]) : 0u);
        keys.push_back({packed, m_rows[i].values[kRecordedAtColumn], i, site.size() > 8});
    }
    std::sort(keys.begin(), keys.end(), [this](const Key& a, const Key& b) {
        if (a.site != b.site) return a.site < b.site;
        const RecFileRow& x = m_rows[a.row];
        const RecFileRow& y = m_rows[b.row];
        if (a.longSite || b.longSite) {
            const int c = x.Text(kSiteColumn).compare(y.Text(kSiteColumn));
            if (c != 0) return c < 0;
        }
        if (a.time != b.time) return a.time < b.time;
        return x.fileName < y.fileName;
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const Key& key : keys) order.push_back(key.row);
    Permute(m_rows, order);
}

std::vector<std::uint32_t> RecordingSearch::SortRecFileList(int column) {
    if (column < 0 || column >= kRecFileColumnCount) return Identity(m_rows.size());
    m_sortColumn = column;
    const auto flip = [](int d) { return d == kAscending ? kDescending : kAscending; };
    int passes = 1;
    if (m_firstSort) {
        m_firstSort = false;
        m_directions[column] = flip(m_directions[column]);
        passes = 2;
    }
    for (int pass = 0; pass < passes; ++pass) {
        m_directions[column] = flip(m_directions[column]);
        for (int other = 0; other < kRecFileColumnCount; ++other)
            if (other != column) m_directions[other] = kDescending;
    }
    // Each pass sorts all rows; only the last one's order is seen, so the
    // rows are sorted once, in the direction the passes leave.
    return SortRows(column, m_directions[column]);
}

std::vector<std::uint32_t> RecordingSearch::SortRows(int column, int direction) {
    const bool ascending = direction == kAscending;
    std::vector<std::uint32_t> order;
    if (column == kFileNameColumn) {
        std::vector<std::pair<std::string_view, std::uint32_t>> keys;
        keys.reserve(m_rows.size());
        for (std::uint32_t i = 0; i < m_rows.size(); ++i)
            keys.emplace_back(m_rows[i].NameOrderKey(), i);
        order = OrderByKey(keys, ascending);
    } else {
        std::vector<std::pair<long long, std::uint32_t>> keys;
        keys.reserve(m_rows.size());
        for (std::uint32_t i = 0; i < m_rows.size(); ++i)
            keys.emplace_back(m_rows[i].values[static_cast<std::size_t>(column)], i);
        order = OrderByKey(keys, ascending);
    }
    Permute(m_rows, order);
    return order;
}

std::string RecordingSearch::PlayFilePath(std::optional<std::size_t> row) const {
    std::string path = m_folder + "/";
    if (row && *row < m_rows.size()) path += m_rows[*row].fileName;
    return path;
}

int RecordingSearch::Direction(int column) const {
    return column >= 0 && column < kRecFileColumnCount ? m_directions[column] : kDescending;
}

}  // namespace km7t
