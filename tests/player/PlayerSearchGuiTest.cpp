// The search area of the playback window on the offscreen platform, over a
// folder of recordings and other files: the opening lists every recording
// with today's range in the pickers, 検索実行 applies the fields and the range
// as entered, 検索クリア lists everything again, header clicks sort, and a
// double click loads the row's file into the player as the file chooser
// does. Recordings delivered to the FTP server leave the area off and empty.
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>

#include "PlayerFixture.h"
#include "TestSupport.h"
#include "settings/RecordingFileNames.h"

namespace km7t {
namespace {

using test::PlayerFixture;

std::string Recording(const std::string& serial, const std::string& extension,
                      const std::string& site, const LocalDateTime& start,
                      const std::string& remark) {
    return FinalFileName(CaptureFileName("KM-7T", serial, extension, site, start), remark);
}

class PlayerSearchTest : public PlayerFixture {
protected:
    PlayerSearchTest() {
        // Today is 14 Dec 2026.
        time.clock.Set(FromLocal(2026, 12, 14, 15, 30, 0));
        settings.RecFileLocalPcFolder = dir.path().string();
        for (const std::string& name : names) test::WriteBytes(dir.path() / name, "RIFF");
        for (const char* other : {"notes.txt", "call.wav", "KM-7T.ini"})
            test::WriteBytes(dir.path() / other, "RIFF");
        // A folder named as a recording is no recording.
        std::filesystem::create_directory(
            dir.path() / Recording("00012", "9", "5", {2026, 12, 14, 10, 0, 0, 0}, "folder"));
    }

    QTableView* List() const { return qobject_cast<QTableView*>(W(1078)); }
    int Rows() const { return List()->model()->rowCount(); }
    std::string Cell(int row, int column) const {
        return List()->model()->index(row, column).data().toString().toStdString();
    }
    std::vector<std::string> NameColumn() const {
        std::vector<std::string> names;
        for (int r = 0; r < Rows(); ++r) names.push_back(Cell(r, 4));
        return names;
    }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(W(id)); }
    QDateEdit* Date(int id) const { return qobject_cast<QDateEdit*>(W(id)); }
    QTimeEdit* Time(int id) const { return qobject_cast<QTimeEdit*>(W(id)); }
    void ClickHeader(int column) {
        QHeaderView* header = List()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    void DoubleClickRow(int row) {
        const QRect cell = List()->visualRect(List()->model()->index(row, 4));
        ASSERT_TRUE(cell.isValid());
        // As the platform delivers a double click: a press and release, then
        // the double click and its release.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void ExpectTodaysRange(const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(Date(1082)->date(), QDate(2026, 12, 14));
        EXPECT_EQ(Time(1085)->time().toString("HH:mm"), "00:00");
        EXPECT_EQ(Date(1088)->date(), QDate(2026, 12, 14));
        EXPECT_EQ(Time(1090)->time().toString("HH:mm"), "23:59");
    }

    test::TempDir dir;
    // Listed in the text order of the site number: "1", "2", "3", "4".
    const std::vector<std::string> names = {
        Recording("00012", "201", "1", {2016, 4, 5, 18, 54, 57, 0}, "受付"),
        Recording("00012", "7", "2", {2026, 12, 14, 9, 0, 0, 0}, ""),
        Recording("00300", "201", "3", {2026, 12, 14, 11, 15, 0, 0}, "melody"),
        Recording("00300", "45", "4", {2026, 12, 14, 23, 59, 59, 0}, "折返し"),
    };
};

TEST_F(PlayerSearchTest, OpeningListsEveryRecordingWithTodaysRange) {
    Open();
    EXPECT_TRUE(W(1078)->isEnabled());
    EXPECT_EQ(NameColumn(), names) << "every date, nothing but the recordings";
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "201");
    EXPECT_EQ(Cell(0, 2), "12");
    EXPECT_EQ(Cell(0, 3), "20160405185457");
    EXPECT_EQ(List()->columnWidth(4), 385);
    ExpectTodaysRange("opened");
    EXPECT_EQ(Time(1085)->displayFormat(), "HH:mm");
    EXPECT_EQ(searchInits, 1);
}

TEST_F(PlayerSearchTest, RunSearchAppliesTheFieldsAndTheRangeAsEnteredAndClearListsAll) {
    Open();
    Edit(1027)->setText("201");
    Click(1076);  // 検索実行: today only
    EXPECT_EQ(NameColumn(), std::vector<std::string>{names[2]});
    ExpectTodaysRange("the range as it was");
    EXPECT_EQ(Edit(1027)->text(), "201");

    Date(1082)->setDate(QDate(2016, 4, 5));
    Time(1085)->setTime(QTime(18, 54));
    Click(1076);
    EXPECT_EQ(NameColumn(), (std::vector<std::string>{names[0], names[2]}));

    // The start one minute later leaves the recording of 18:54:57 out.
    Time(1085)->setTime(QTime(18, 55));
    Click(1076);
    EXPECT_EQ(NameColumn(), std::vector<std::string>{names[2]});

    // The end at 23:59 holds the recording of 23:59:59.
    Edit(1027)->clear();
    Edit(1032)->setText("折");
    Click(1076);
    EXPECT_EQ(NameColumn(), std::vector<std::string>{names[3]});

    Click(1111);  // 検索クリア
    EXPECT_EQ(NameColumn(), names);
    EXPECT_TRUE(Edit(1027)->text().isEmpty());
    EXPECT_TRUE(Edit(1032)->text().isEmpty());
    ExpectTodaysRange("cleared");
}

TEST_F(PlayerSearchTest, HeaderClicksSortThroughTheWindow) {
    Open();
    ClickHeader(3);  // 録音日時, ascending
    EXPECT_EQ(Cell(0, 3), "20160405185457");
    EXPECT_EQ(Cell(3, 3), "20261214235959");
    EXPECT_EQ(List()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(3);  // descending
    EXPECT_EQ(Cell(0, 3), "20261214235959");
    EXPECT_EQ(List()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(1);  // 内線番号 starts ascending, as numbers
    EXPECT_EQ(Cell(0, 1), "7");
    EXPECT_EQ(Cell(1, 1), "45");
}

TEST_F(PlayerSearchTest, ADoubleClickLoadsTheRowsFileAsTheChooserDoes) {
    Open();
    ClickHeader(3);
    ClickHeader(3);  // the newest first
    DoubleClickRow(1);
    const std::string path = (dir.path() / names[2]).string();
    EXPECT_EQ(player.opened, path);
    EXPECT_EQ(Edit(IDC_PLAYER_FILE)->text().toStdString(), path);
    EXPECT_EQ(logic().playState(), kLoaded);
    EXPECT_TRUE(W(IDC_PLAYER_PLAY)->isEnabled());

    // No row: the folder alone, which is not loaded.
    logic().OnResultDoubleClicked(std::nullopt);
    EXPECT_EQ(player.opened, path);
    EXPECT_EQ(Edit(IDC_PLAYER_FILE)->text().toStdString(), dir.path().string());
}

TEST_F(PlayerSearchTest, RecordingsOnTheFtpServerLeaveTheAreaDisabledAndEmpty) {
    settings.SaveLocation = 1;
    Open();
    for (int id : {1076, 1111, 1019, 1027, 1029, 1082, 1085, 1088, 1090, 1032, 1078})
        EXPECT_FALSE(W(id)->isEnabled()) << id;
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(searchInits, 0);
    // Nothing answers in the disabled area, not even when asked directly.
    logic().search()->OnClearSearch();
    logic().OnResultDoubleClicked(std::size_t{0});
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(player.opened.empty());
}

}  // namespace
}  // namespace km7t
