/*
 * Checks two path questions on a folder tree made on disk with real symbolic links: whether a path
 * is a folder, and whether it lies in a given root. The fixture builds the tree before a test and
 * removes it afterwards, and the tables name paths below it through At. The last test needs no
 * tree: it scripts a folder chooser with a queue of answers and reads back the requests the
 * chooser kept.
 */
#include "dialogs/FolderChoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/FakeFolderChooser.h"

namespace km7t {
namespace {
namespace fs = std::filesystem;

// A real folder tree: root/{sub/deep, file.txt, out-link -> ../other,
// in-link -> sub}, root2, other, other/back-link -> root/sub.
class FolderChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of one another's trees.
        base = fs::temp_directory_path() /
               ("km7t-folder-choice-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left by a broken-off run would make the link creation below throw, so it goes
        // first.
        fs::remove_all(base);
        fs::create_directories(base / "root" / "sub" / "deep");
        fs::create_directories(base / "root2");
        fs::create_directories(base / "other");
        std::ofstream(base / "root" / "file.txt") << "x";
        // A relative link target counts from the folder that holds the link: "../other" in root
        // leads to base/other, and "sub" to root/sub.
        fs::create_directory_symlink("../other", base / "root" / "out-link");
        fs::create_directory_symlink("sub", base / "root" / "in-link");
        fs::create_directory_symlink(base / "root" / "sub", base / "other" / "back-link");
    }
    // remove_all deletes a link itself and does not follow it, so back-link and out-link cannot
    // lead it astray.
    void TearDown() override { fs::remove_all(base); }

    std::string At(const std::string& relative) const { return (base / relative).string(); }

    fs::path base;
};

TEST_F(FolderChoiceTest, ExistingFolder) {
    const struct {
        std::string path;
        bool folder;
    } cases[] = {
        {At("root"), true},
        {At("root/sub/"), true},
        {At("root/in-link"), true},  // a link to a folder
        {At("root/file.txt"), false},
        {At("root/missing"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsExistingFolder(c.path), c.folder);
    }
}

TEST_F(FolderChoiceTest, InsideTheRootMeansAtOrBelowItAfterLinksAndDots) {
    const std::string root = At("root");
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {At("root"), true},
        {At("root/"), true},
        {At("root/sub/deep"), true},
        {At("root/not-yet-made"), true},  // a missing folder under the root
        {At("root/in-link"), true},
        {At("other/back-link"), true},  // a link from outside into the root
        {At("root2"), false},           // shares the root's name as a prefix
        {At("other"), false},
        {base.string(), false},  // the root's parent
        {At("root/../other"), false},
        {At("root/sub/../../other"), false},
        {At("root/out-link"), false},  // a link under the root leading out
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The question is about the resolved place: root/sub/../../other climbs from sub to root
        // to base and ends in base/other, outside, though its text begins with the root's path.
        EXPECT_EQ(IsInsideFolder(root, c.path), c.inside);
    }
    EXPECT_TRUE(IsInsideFolder(root + "/", At("root/sub")));
    EXPECT_FALSE(IsInsideFolder("", At("root")));  // no root holds nothing
}

TEST(FakeFolderChooserTest, AnswersInOrderThenCancels) {
    test::FakeFolderChooser chooser;
    // Two answers for three requests: the second is a scripted cancel, the third a cancel because
    // the answers have run out.
    chooser.answers = {"/srv/rec", std::nullopt};
    EXPECT_EQ(chooser.ChooseFolder("録音", "/home/u"), "/srv/rec");
    EXPECT_EQ(chooser.ChooseFolder("モニター", ""), std::nullopt);
    EXPECT_EQ(chooser.ChooseFolder("録音", "/srv/rec"), std::nullopt);
    ASSERT_EQ(chooser.requests.size(), 3u);
    EXPECT_EQ(chooser.requests[0].title, "録音");
    EXPECT_EQ(chooser.requests[0].selected, "/home/u");
    EXPECT_EQ(chooser.requests[2].selected, "/srv/rec");
}

}  // namespace
}  // namespace km7t
