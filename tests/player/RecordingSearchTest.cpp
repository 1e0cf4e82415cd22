/*
 * Checks how a folder of recordings is listed, filtered and sorted, using real files in a
 * temporary folder and a clock set by hand. Touch creates each file under a name built by
 * Recording, and the expected rows follow from these names. The first tests call ListRecFiles
 * directly; the others build a RecordingSearch on the folder and call InitSearch to fill the rows
 * before they search, clear, sort or ask for a path. Names compares rows where their order does
 * not matter, Column where it does.
 */
#include "player/RecordingSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "settings/RecordingFileNames.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;

// A recording name as the recorder writes it (a listed one has a serial
// number of five characters).
std::string Recording(const std::string& serial, const std::string& extension,
                      const std::string& site, const LocalDateTime& start,
                      const std::string& remark = "", const std::string& device = "Mic (KM-7T_0)") {
    // The product's own functions build the name in two steps, first the capture name and then the
    // final name with the remark, so the tests hold no second copy of the format.
    return FinalFileName(CaptureFileName(device, serial, extension, site, start), remark);
}

// A set forgets the order and would merge a name listed twice; tests that depend on the number of
// rows look at Rows().size() as well.
std::set<std::string> Names(const std::vector<RecFileRow>& rows) {
    std::set<std::string> names;
    for (const RecFileRow& row : rows) names.insert(row.fileName);
    return names;
}

// The texts are copied into strings, so the result stays valid when the rows are sorted again.
std::vector<std::string> Column(const std::vector<RecFileRow>& rows, int column) {
    std::vector<std::string> texts;
    for (const RecFileRow& row : rows) texts.emplace_back(row.Text(column));
    return texts;
}

// Four bytes are no complete WAV file: the listing has to work from the name, not from the audio
// data.
void Touch(const fs::path& file) { test::WriteBytes(file, "RIFF"); }

class RecordingSearchTest : public testing::Test {
protected:
    test::TempDir dir;
    // Today is 14 December 2026, 10:20:30.
    ManualClock clock{FromLocal(2026, 12, 14, 10, 20, 30)};
};

TEST_F(RecordingSearchTest, ListsTheRecordingsOfTheFolderOnly) {
    const LocalDateTime t{2026, 12, 14, 9, 5, 7, 0};
    // The names differ in serial, extension, site, day, remark and device. One has no site number,
    // and two carry Japanese remarks, one of them in half-width kana.
    const std::vector<std::string> recordings = {
        Recording("00012", "201", "1", t),
        Recording("00012", "201", "1", {2026, 12, 13, 23, 59, 59, 0}, "受付_山田.様"),
        Recording("K7T01", "5", "", t, "ﾃｽﾄ"),
        Recording("00012", "7", "3", t, "", "USB Audio"),  // a foreign device: tag xKM7T
    };
    for (const std::string& name : recordings) Touch(dir / name);
    // Not recordings: other files, a cut name, a delivery's temporary name.
    Touch(dir / "readme.txt");
    Touch(dir / "short.wav");
    Touch(dir / (recordings[0] + ".part"));
    // Six characters come off the front and five go back on, so the name is one character shorter
    // than a valid one while its tail is unchanged.
    Touch(dir / ("0012-" + recordings[0].substr(6)));
    // Sub-folders: not looked into, and not listed even when named like one.
    fs::create_directories(dir / "old");
    // The remark makes this name differ from the four above. With an equal name the set in Names
    // would hide a row taken from the sub-folder.
    Touch(dir / "old" / Recording("00012", "201", "1", t, "old"));
    fs::create_directories(dir / Recording("00012", "201", "1", t, "folder"));

    // Default fields together with false narrow nothing: recordings of two different days both
    // come back.
    const std::vector<RecFileRow> rows = ListRecFiles(dir.path().string(), SearchFields{}, false);
    EXPECT_EQ(Names(rows), std::set<std::string>(recordings.begin(), recordings.end()));
}

// Each of these paths gives an empty vector; an exception leaving ListRecFiles would fail the
// test.
TEST_F(RecordingSearchTest, MissingOrUnreadableFolderGivesNoRows) {
    EXPECT_TRUE(ListRecFiles((dir / "missing").string(), SearchFields{}, false).empty());
    EXPECT_TRUE(ListRecFiles("", SearchFields{}, false).empty());
    Touch(dir / "file");
    EXPECT_TRUE(ListRecFiles((dir / "file").string(), SearchFields{}, false).empty());
}

TEST_F(RecordingSearchTest, SerialCriterionNarrowsTheListing) {
    const LocalDateTime t{2026, 12, 14, 9, 5, 7, 0};
    const std::string s12 = Recording("00012", "201", "1", t);
    const std::string s345 = Recording("00345", "12", "1", t);  // 12 as extension only
    Touch(dir / s12);
    Touch(dir / s345);
    SearchFields fields;
    // The criterion looks at the serial number alone: 12 is found in 00012, and the extension 12
    // of the other recording does not count.
    fields.serialNumber = "12";
    EXPECT_EQ(Names(ListRecFiles(dir.path().string(), fields, false)), std::set{s12});
    // 4 stands in the middle of 00345, so a match tied to the start or the end of the serial would
    // find nothing.
    fields.serialNumber = "4";
    EXPECT_EQ(Names(ListRecFiles(dir.path().string(), fields, false)), std::set{s345});
}

TEST_F(RecordingSearchTest, InitSearchListsEverythingInSiteTextOrderWithTodaysRange) {
    const LocalDateTime t{2016, 4, 5, 18, 54, 57, 0};
    Touch(dir / Recording("00001", "1", "9", t, "b"));
    Touch(dir / Recording("00001", "1", "10", t));
    Touch(dir / Recording("00001", "1", "9", t, "a"));
    // An empty site number is listed as 0, which puts this recording first in the expected column.
    Touch(dir / Recording("00001", "1", "", t));
    // Site 5 twice: the later call has the smaller name.
    const std::string late = Recording("00001", "1", "5", {2026, 1, 1, 0, 0, 0, 0});
    const std::string early = Recording("00002", "1", "5", {2016, 1, 1, 0, 0, 0, 0});
    Touch(dir / late);
    Touch(dir / early);

    RecordingSearch search(clock, dir.path().string());
    // All six recordings date from 2016 or January 2026, outside today's range. Getting them all
    // shows that InitSearch sets the range in the fields without filtering by it.
    search.InitSearch();
    // DateTimeKey packs a date and time into decimal digits, so 14 December 2026, 00:00:00 becomes
    // 20261214000000.
    EXPECT_EQ(DateTimeKey(search.Fields().start), 20261214000000LL);
    EXPECT_EQ(DateTimeKey(search.Fields().end), 20261214235959LL);
    // Text order of the site number ("10" before "9"); equal sites by time,
    // then by name.
    EXPECT_EQ(Column(search.Rows(), kSiteColumn),
              (std::vector<std::string>{"0", "10", "5", "5", "9", "9"}));
    EXPECT_EQ(search.Rows()[2].fileName, early);
    EXPECT_EQ(search.Rows()[3].fileName, late);
    EXPECT_LT(search.Rows()[4].fileName, search.Rows()[5].fileName);
    // A header click turns the direction round, so a column has to start as descending for its
    // first click to sort ascending.
    for (int c = 0; c < kRecFileColumnCount; ++c) EXPECT_EQ(search.Direction(c), kDescending);
}

TEST_F(RecordingSearchTest, RunSearchAppliesTheRangeToTheSecondsHeld) {
    const auto at = [](int h, int m, int s) {
        return Recording("00001", "1", "1", LocalDateTime{2026, 12, 14, h, m, s, 0});
    };
    // Two recordings lie exactly on the edges of the range and two lie one second outside it.
    for (const auto& name : {at(8, 59, 59), at(9, 0, 0), at(12, 30, 59), at(12, 31, 0)})
        Touch(dir / name);
    RecordingSearch search(clock, dir.path().string());
    search.InitSearch();

    // The pickers show hours and minutes: 09:00 to 12:30.
    SearchFields entered;
    // The 45 seconds must be dropped: taken as they are, they would exclude the recording of
    // 09:00:00.
    entered.start = {2026, 12, 14, 9, 0, 45, 0};
    // The end is stretched to the last second of its minute, 12:30:59. With 12:30:00 the recording
    // made at 12:30:59 would be lost.
    entered.end = {2026, 12, 14, 12, 30, 0, 0};
    search.RunSearch(entered);
    // Fields() returns the range as it was applied, not as it was entered.
    EXPECT_EQ(DateTimeKey(search.Fields().start), 20261214090000LL);
    EXPECT_EQ(DateTimeKey(search.Fields().end), 20261214123059LL);
    EXPECT_EQ(Names(search.Rows()), (std::set{at(9, 0, 0), at(12, 30, 59)}));
}

TEST_F(RecordingSearchTest, ClearSearchListsEveryDateAndKeepsTheSortState) {
    Touch(dir / Recording("00001", "201", "1", {2016, 4, 5, 18, 54, 57, 0}, "melody"));
    Touch(dir / Recording("00002", "1", "2", {2026, 12, 14, 9, 0, 0, 0}));
    RecordingSearch search(clock, dir.path().string());
    search.InitSearch();
    SearchFields entered = search.Fields();
    entered.extensionNumber = "201";
    entered.remark = "mel";
    // Only the start moves back to 2016; the end stays at the end of today. Both recordings are
    // then in range, and the extension and the remark leave just the first.
    entered.start = {2016, 1, 1, 0, 0, 0, 0};
    search.RunSearch(entered);
    ASSERT_EQ(search.Rows().size(), 1u);
    search.SortRecFileList(kSerialColumn);

    // The new day shows that ClearSearch reads the clock again. Neither recording falls on 2
    // January 2027, so two rows mean that the new range is shown but not applied.
    clock.Set(FromLocal(2027, 1, 2, 3, 4, 5));
    search.ClearSearch();
    EXPECT_EQ(search.Rows().size(), 2u);
    EXPECT_TRUE(search.Fields().extensionNumber.empty());
    EXPECT_TRUE(search.Fields().remark.empty());
    EXPECT_EQ(DateTimeKey(search.Fields().start), 20270102000000LL);
    EXPECT_EQ(DateTimeKey(search.Fields().end), 20270102235959LL);
    // ClearSearch keeps both the column and its direction, ascending after the single click above.
    EXPECT_EQ(search.SortColumn(), kSerialColumn);
    EXPECT_EQ(search.Direction(kSerialColumn), kAscending);
    // The next click on the same column turns it round.
    search.SortRecFileList(kSerialColumn);
    EXPECT_EQ(search.Direction(kSerialColumn), kDescending);
}

TEST_F(RecordingSearchTest, HeaderClicksSortAscendingThenDescendingAndOtherColumnsStartAscending) {
    // The values are chosen so that number order and text order differ: as text, site 100 would
    // come before 2, and serial 20 before 3.
    const std::vector<std::string> names = {
        Recording("00003", "30", "100", {2016, 4, 5, 18, 54, 57, 0}, "c"),
        Recording("00001", "200", "2", {2099, 1, 1, 0, 0, 0, 0}, "a"),
        Recording("00020", "1", "30", {1999, 12, 31, 23, 59, 59, 0}, "b"),
    };
    for (const std::string& name : names) Touch(dir / name);
    RecordingSearch search(clock, dir.path().string());
    search.InitSearch();

    struct Click {
        int column;
        std::vector<std::string> order;  // the texts of the column after the click
        int direction;
    };
    // The clicks run one after the other on the same search, so each expected direction depends on
    // the clicks before it. Rows cannot be moved or removed on their own.
    const std::vector<Click> clicks = {
        {kRecordedAtColumn, {"19991231235959", "20160405185457", "20990101000000"}, kAscending},
        {kRecordedAtColumn, {"20990101000000", "20160405185457", "19991231235959"}, kDescending},
        {kRecordedAtColumn, {"19991231235959", "20160405185457", "20990101000000"}, kAscending},
        {kSiteColumn, {"2", "30", "100"}, kAscending},  // as numbers, not as text
        {kSiteColumn, {"100", "30", "2"}, kDescending},
        {kSerialColumn, {"1", "3", "20"}, kAscending},
        {kExtensionColumn, {"1", "30", "200"}, kAscending},
        {kFileNameColumn, {names[1], names[0], names[2]}, kAscending},
        {kFileNameColumn, {names[2], names[0], names[1]}, kDescending},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(testing::Message() << "column " << click.column);
        search.SortRecFileList(click.column);
        EXPECT_EQ(Column(search.Rows(), click.column), click.order);
        EXPECT_EQ(search.Direction(click.column), click.direction);
        // A click also sets the other columns back to descending, which is why a later click on
        // one of them starts ascending.
        for (int other = 0; other < kRecFileColumnCount; ++other) {
            if (other == click.column) continue;
            EXPECT_EQ(search.Direction(other), kDescending) << "column " << other;
        }
    }
}

TEST_F(RecordingSearchTest, SortAgreesWithTheComparisonAndKeepsEqualRowsInOrder) {
    // Many rows with few distinct values: a sort given the comparison itself
    // (a row before its equal) could run past the rows.
    for (int i = 0; i < 300; ++i) {
        // Days stop at 28, so each month accepts them. For i = 299 this gives 20 December, 11:59.
        // The combination repeats only after 840 steps, so all 300 times differ.
        const LocalDateTime t{2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0, 0};
        // Serial, extension and site repeat every 12 files, which gives many equal values; the
        // remark with i keeps the file names apart.
        Touch(dir / Recording("0000" + std::to_string(i % 3), std::to_string(i % 2),
                              std::to_string(i % 4), t, "r" + std::to_string(i)));
    }
    RecordingSearch search(clock, dir.path().string());
    search.InitSearch();
    ASSERT_EQ(search.Rows().size(), 300u);
    // Serial and extension come twice in a row, so columns full of equal values are sorted in both
    // directions.
    for (const int column : {kSerialColumn, kSerialColumn, kSiteColumn, kRecordedAtColumn,
                             kFileNameColumn, kExtensionColumn, kExtensionColumn}) {
        SCOPED_TRACE(testing::Message() << "column " << column);
        // This must be a copy, because SortRecFileList reorders the rows that Rows() refers to.
        const std::vector<RecFileRow> before = search.Rows();
        // order[i] is the index that the row now at i had before the sort.
        const std::vector<std::uint32_t> order = search.SortRecFileList(column);
        const std::vector<RecFileRow>& rows = search.Rows();
        ASSERT_EQ(order.size(), rows.size());
        const int d = search.Direction(column);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].fileName, before[order[i]].fileName);
            if (i == 0) continue;
            // File names are unique within a folder, so that column has no equal pairs and its
            // entry in values is not consulted.
            const bool equal = column != kFileNameColumn &&
                               rows[i - 1].values[column] == rows[i].values[column];
            if (equal) {
                EXPECT_LT(order[i - 1], order[i]) << "equal rows keep their order";
            } else {
                // The result -1 puts the first row before the second under direction d. Equal rows
                // are left out because the comparison does not tell them apart from ordered ones.
                EXPECT_EQ(CompareRecFileRows(rows[i - 1], rows[i], column, d), -1);
            }
        }
    }
}

TEST_F(RecordingSearchTest, DoubleClickHandsTheRowsPathToThePlayer) {
    const std::string name = Recording("00001", "1", "1", {2026, 12, 14, 9, 0, 0, 0}, "受付");
    Touch(dir / name);
    RecordingSearch search(clock, dir.path().string());
    search.InitSearch();
    ASSERT_EQ(search.Rows().size(), 1u);
    EXPECT_EQ(search.PlayFilePath(0), (dir / name).string());
    EXPECT_TRUE(fs::exists(search.PlayFilePath(0)));
    // No selection: the folder alone, which holds no ".wav" for the player.
    EXPECT_EQ(search.PlayFilePath(std::nullopt), dir.path().string() + "/");
    // An index past the last row is treated like no selection and does not fail.
    EXPECT_EQ(search.PlayFilePath(5), dir.path().string() + "/");
}

}  // namespace
}  // namespace km7t
