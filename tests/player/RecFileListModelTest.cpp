#include "player/RecFileListModel.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "settings/RecordingFileNames.h"

namespace km7t {
namespace {

std::string Recording(const std::string& serial, const std::string& extension,
                      const std::string& site, const LocalDateTime& start,
                      const std::string& remark) {
    return FinalFileName(CaptureFileName("KM-7T", serial, extension, site, start), remark);
}

class RecFileListModelTest : public testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : names) test::WriteBytes(dir / name, "RIFF");
        AttachRecFileList(view, model);
        view.resize(800, 300);
        view.show();
        model.InitSearch();
    }

    QString Cell(int row, int column) const {
        return model.data(model.index(row, column)).toString();
    }

    // A click on the header of `column`, as the user makes it.
    void ClickHeader(int column) {
        QHeaderView* header = view.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    test::TempDir dir;
    ManualClock clock{FromLocal(2026, 12, 14, 10, 0, 0)};
    RecordingSearch search{clock, dir.path().string()};
    RecFileListModel model{search};
    QTableView view;
    const std::vector<std::string> names = {
        Recording("00012", "201", "3", {2016, 4, 5, 18, 54, 57, 0}, "受付_山田"),
        Recording("00001", "7", "20", {2099, 1, 1, 0, 0, 0, 0}, ""),
        Recording("00300", "45", "100", {1999, 12, 31, 23, 59, 59, 0}, "melody"),
    };
};

TEST_F(RecFileListModelTest, ShowsTheFiveColumnsOfTheRows) {
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 5);
    const QStringList headers = {"拠点番号", "内線番号", "シリアルＮＯ．", "録音日時", "ファイル名"};
    const std::vector<int> widths = {60, 60, 78, 100, 385};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_EQ(view.columnWidth(c), widths[c]);
    }
    // Listed in the text order of the site number: "100", "20", "3".
    EXPECT_EQ(Cell(0, 0), "100");
    EXPECT_EQ(Cell(1, 0), "20");
    EXPECT_EQ(Cell(2, 0), "3");
    EXPECT_EQ(Cell(2, 1), "201");
    EXPECT_EQ(Cell(2, 2), "12");
    EXPECT_EQ(Cell(2, 3), "20160405185457");
    EXPECT_EQ(Cell(2, 4), QString::fromStdString(names[0]));
    EXPECT_TRUE(Cell(2, 4).endsWith("受付_山田.wav"));
    EXPECT_FALSE(model.data(model.index(3, 0)).isValid());
}

TEST_F(RecFileListModelTest, HeaderClicksSortAndTheSelectionFollowsItsRow) {
    view.selectRow(1);  // site "20": the recording of 2099
    ASSERT_EQ(model.PlayFilePath(view.currentIndex()), (dir / names[1]).string());

    ClickHeader(3);  // 録音日時, ascending
    EXPECT_EQ(Cell(0, 3), "19991231235959");
    EXPECT_EQ(Cell(2, 3), "20990101000000");
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorSection(), 3);
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 2);
    EXPECT_EQ(model.PlayFilePath(view.currentIndex()), (dir / names[1]).string());

    ClickHeader(3);  // descending
    EXPECT_EQ(Cell(0, 3), "20990101000000");
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 0);

    ClickHeader(0);  // another column starts ascending, by number
    EXPECT_EQ(Cell(0, 0), "3");
    EXPECT_EQ(Cell(1, 0), "20");
    EXPECT_EQ(Cell(2, 0), "100");
    EXPECT_EQ(view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(RecFileListModelTest, SearchesReplaceTheRows) {
    SearchFields entered = search.Fields();
    entered.remark = "受付";
    model.RunSearch(entered);  // today's range: none of them
    EXPECT_EQ(model.rowCount(), 0);
    entered.start = {1990, 1, 1, 0, 0, 0, 0};
    model.RunSearch(entered);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(Cell(0, 4), QString::fromStdString(names[0]));
    model.ClearSearch();
    EXPECT_EQ(model.rowCount(), 3);
    // No selection: the folder alone.
    EXPECT_EQ(model.PlayFilePath(QModelIndex()), dir.path().string() + "/");
}

}  // namespace
}  // namespace km7t
