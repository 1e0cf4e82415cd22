#pragma once
// The search result list (list 1078 of the playback window) as a table model
// over RecordingSearch's rows: the five columns 拠点番号, 内線番号, シリアルＮＯ．,
// 録音日時 and ファイル名. Texts are made when the view asks for them, so a
// listing of 100,000 recordings costs the rows and nothing more.
//
// Sorting follows the header clicks as the search decides (SortRecFileList);
// Qt's own sorting (QAbstractItemModel::sort) is not used, as its toggling is
// not the search's. AttachRecFileList wires a QTableView to it.
//
// UI thread only.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "player/RecordingSearch.h"

class QTableView;

namespace km7t {

class RecFileListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // `search` outlives the model; its rows change only through the model.
    explicit RecFileListModel(RecordingSearch& search, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The search's handlers, with the views told of the new rows.
    void InitSearch();
    void RunSearch(const SearchFields& entered);
    void ClearSearch();
    // A click on the header of `column`; selections follow their rows.
    void SortRecFileList(int column);

    // Around changes the search's owner makes to its rows: a new listing, or
    // a sort of `column` that left `order` (the old index of the row at each
    // new place; selections follow their rows).
    void BeginListing() { beginResetModel(); }
    void EndListing() { endResetModel(); }
    void BeginSort();
    void EndSort(int column, const std::vector<std::uint32_t>& order);

    // The path a double click on `index` hands to the player (RecordingSearch::
    // PlayFilePath); an invalid index is no selection.
    std::string PlayFilePath(const QModelIndex& index) const;

    RecordingSearch& Search() { return m_search; }

signals:
    // The rows were sorted on `column`, now in `direction` (1 ascending, 2
    // descending).
    void sorted(int column, int direction);

private:
    template <class Change>
    void ResetWith(Change change);

    RecordingSearch& m_search;
};

// Shows `model` in `view` as the result list: full-row single selection, the
// column widths 60, 60, 78, 100 and 385, and the header's sort mark following
// each sort. A header click goes to `onHeaderClick` when given (the owner of
// the search sorts, through BeginSort / EndSort), otherwise it sorts through
// the model.
void AttachRecFileList(QTableView& view, RecFileListModel& model,
                       std::function<void(int)> onHeaderClick = {});

}  // namespace km7t
