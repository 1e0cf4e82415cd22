#include "player/RecFileListModel.h"

#include <QHeaderView>
#include <QTableView>
#include <vector>

namespace km7t {
namespace {

const char* const kHeaders[kRecFileColumnCount] = {"拠点番号", "内線番号", "シリアルＮＯ．",
                                                   "録音日時", "ファイル名"};
constexpr int kColumnWidths[kRecFileColumnCount] = {60, 60, 78, 100, 385};

}  // namespace

RecFileListModel::RecFileListModel(RecordingSearch& search, QObject* parent)
    : QAbstractTableModel(parent), m_search(search) {}

int RecFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_search.Rows().size());
}

int RecFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kRecFileColumnCount;
}

QVariant RecFileListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= m_search.Rows().size()) return {};
    const std::string_view text = m_search.Rows()[row].Text(index.column());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant RecFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= kRecFileColumnCount) return {};
    return QString::fromUtf8(kHeaders[section]);
}

template <class Change>
void RecFileListModel::ResetWith(Change change) {
    beginResetModel();
    change();
    endResetModel();
}

void RecFileListModel::InitSearch() {
    ResetWith([this] { m_search.InitSearch(); });
}

void RecFileListModel::RunSearch(const SearchFields& entered) {
    ResetWith([this, &entered] { m_search.RunSearch(entered); });
}

void RecFileListModel::ClearSearch() {
    ResetWith([this] { m_search.ClearSearch(); });
}

void RecFileListModel::SortRecFileList(int column) {
    BeginSort();
    const std::vector<std::uint32_t> order = m_search.SortRecFileList(column);
    EndSort(column, order);
}

void RecFileListModel::BeginSort() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecFileListModel::EndSort(int column, const std::vector<std::uint32_t>& order) {
    // order[new] = old; selections and current items move with their rows.
    std::vector<int> newRowOf(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) newRowOf[order[i]] = static_cast<int>(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const auto old = static_cast<std::size_t>(index.row());
        after.append(old < newRowOf.size() ? this->index(newRowOf[old], index.column())
                                           : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit sorted(column, m_search.Direction(column));
}

std::string RecFileListModel::PlayFilePath(const QModelIndex& index) const {
    if (!index.isValid()) return m_search.PlayFilePath(std::nullopt);
    return m_search.PlayFilePath(static_cast<std::size_t>(index.row()));
}

void AttachRecFileList(QTableView& view, RecFileListModel& model,
                       std::function<void(int)> onHeaderClick) {
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setSortingEnabled(false);
    view.verticalHeader()->hide();
    // Rows of one height: the view never measures 100,000 rows.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = view.horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    for (int c = 0; c < kRecFileColumnCount; ++c) view.setColumnWidth(c, kColumnWidths[c]);
    if (onHeaderClick)
        QObject::connect(header, &QHeaderView::sectionClicked, &model, std::move(onHeaderClick));
    else
        QObject::connect(header, &QHeaderView::sectionClicked, &model,
                         [&model](int column) { model.SortRecFileList(column); });
    QObject::connect(&model, &RecFileListModel::sorted, header, [header](int column, int direction) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, direction == kAscending ? Qt::AscendingOrder
                                                                 : Qt::DescendingOrder);
    });
}

}  // namespace km7t
