/*
 * Checks the reading and writing of INI files through functions that follow the Windows private
 * profile calls. Most tests put raw bytes into a file in a temporary folder, call the Get or Write
 * function and compare the bytes left on disk, so that encoding, line ends and spacing are checked
 * along with the value. The file is what links one call to the next: a value written by one is
 * read back by another. Strings are passed in and returned as UTF-8, whatever the file's encoding.
 */
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../TestSupport.h"

namespace km7t {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(ProfileIniTest, JapaneseValueIsStoredAsCp932) {
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    ASSERT_TRUE(WritePrivateProfileString("DevInfoMain", "Caption", "テスト", ini));
    // A new file is written in CP932 with plain LF line ends; each of the three characters takes
    // two bytes, the first being 83.
    EXPECT_EQ(ReadBytes(ini), "[DevInfoMain]\nCaption=\x83\x65\x83\x58\x83\x67\n");
    EXPECT_EQ(GetPrivateProfileString("DevInfoMain", "Caption", "", ini), "テスト");

    // A file written by another program in CP932 reads back as UTF-8.
    WriteBytes(ini, "[\x98\x5E\x89\xB9]\r\nName = \xB1\xB2\xB3 \r\n");  // [録音] ｱｲｳ
    // The section name is passed in UTF-8 and still matches the CP932 bytes in the file. The
    // blanks around the equals sign and at the end of the line are not part of the value.
    EXPECT_EQ(GetPrivateProfileString("録音", "Name", "", ini), "ｱｲｳ");
}

TEST(ProfileIniTest, MissingFileOrKeyReadsDefault) {
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    EXPECT_EQ(GetPrivateProfileString("A", "b", "dflt", ini), "dflt");
    EXPECT_EQ(GetPrivateProfileInt("A", "b", 42, ini), 42);
    EXPECT_FALSE(std::filesystem::exists(ini));  // reading never creates it

    WriteBytes(ini, "[A]\nb=1\n");
    // The file now exists, so the default comes from a missing key in a known section, then from a
    // missing section.
    EXPECT_EQ(GetPrivateProfileString("A", "c", "dflt", ini), "dflt");
    EXPECT_EQ(GetPrivateProfileString("B", "b", "dflt", ini), "dflt");
    EXPECT_EQ(GetPrivateProfileInt("A", "c", -3, ini), -3);
}

TEST(ProfileIniTest, SectionsAndKeysIgnoreLetterCase) {
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    WriteBytes(ini, "[devinfomain]\nbaSeNumber=1\n");
    EXPECT_EQ(GetPrivateProfileString("DevInfoMain", "BaseNumber", "", ini), "1");
    EXPECT_EQ(GetPrivateProfileInt("DEVINFOMAIN", "basenumber", 0, ini), 1);

    // Writing in another letter case updates the existing key in place.
    ASSERT_TRUE(WritePrivateProfileString("DevInfoMain", "BaseNumber", "2", ini));
    EXPECT_EQ(ReadBytes(ini), "[devinfomain]\nbaSeNumber=2\n");
}

TEST(ProfileIniTest, UnclosedSectionLineIsIgnoredAndKept) {
    // A "[" line without "]" is no section: the keys below it stay in the
    // section before it, and the line itself stays in the file as it was.
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    // The same fault with CR LF, LF and lone CR line ends; the second text also has blanks before
    // the bracket.
    for (const std::string text : {"[DevInfoMain]\r\n[Broken\r\nExtensionNumber=201\r\n",
                                   "[DevInfoMain]\n  [\nExtensionNumber=201\n",
                                   "[DevInfoMain]\r[Broken\rExtensionNumber=201\r"}) {
        SCOPED_TRACE(text);
        WriteBytes(ini, text);
        EXPECT_EQ(GetPrivateProfileString("DevInfoMain", "ExtensionNumber", "", ini), "201");
        ASSERT_TRUE(WritePrivateProfileString("DevInfoMain", "ExtensionNumber", "202", ini));
        // Built from the input by changing 201 to 202, so any other byte that the write touched
        // makes the comparison fail.
        std::string expected = text;
        expected.replace(expected.find("201"), 3, "202");
        EXPECT_EQ(ReadBytes(ini), expected);
    }
}

// The user's file keeps every byte the recorder does not write: line ends,
// blank lines, comments, unknown lines, bytes that are not valid CP932, a
// byte-order mark. Duplicates count from the first, as on Windows; a file
// in UTF-8 stays UTF-8.
TEST(ProfileIniTest, AWriteChangesOnlyTheLineOfItsKey) {
    // Each case is read, written, compared as a whole file and read again. A key that is not there
    // yet has an empty read value, because the default passed is empty.
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* read;      // the value read before the write
        const char* written;   // the value then written
        std::string after;     // the whole file afterwards
    };
    // The first literals are split before "end" because e is a hex digit and would be drawn into
    // the \x20 escape. A new key goes after the last filled line of its section: Z follows X=1 and
    // the blank lines stay before [B]. A last line without a line end gets one before a new
    // section is added, in the file's own CR LF style. Blanks after an old value go with it, while
    // those before it stay.
    const Case cases[] = {
        {"invalid CP932 bytes elsewhere", "[A]\r\nRaw1=\x81\x20" "end\r\nKey=1\r\n", "A", "Key", "1", "2",
         "[A]\r\nRaw1=\x81\x20" "end\r\nKey=2\r\n"},
        {"lines without = and a last comment", "[A]\nno equals sign\nKey = 1\n; last comment",
         "A", "key", "1", "22", "[A]\nno equals sign\nKey = 22\n; last comment"},
        {"CR LF and blank lines, new key in its section",
         "[A]\r\nX=1\r\n\r\n\r\n[B]\r\nY=2\r\n", "A", "Z", "", "3",
         "[A]\r\nX=1\r\nZ=3\r\n\r\n\r\n[B]\r\nY=2\r\n"},
        {"a new section at the end", "[A]\r\nX=1", "C", "K", "", "v",
         "[A]\r\nX=1\r\n[C]\r\nK=v\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[DevInfoMain]\r\nBaseNumber=00012\r\n", "DevInfoMain",
         "BaseNumber", "00012", "00013", "\xEF\xBB\xBF[DevInfoMain]\r\nBaseNumber=00013\r\n"},
        {"duplicate keys and sections: the first counts",
         "[A]\nK=first\nK=second\n[a]\nK=third\n", "A", "K", "first", "new",
         "[A]\nK=new\nK=second\n[a]\nK=third\n"},
        {"UTF-8 file stays UTF-8", "[A]\nRemark=受付\n", "A", "Remark", "受付", "営業",
         "[A]\nRemark=営業\n"},
        {"CP932 file stays CP932", "[A]\nRemark=\x8E\xF3\x95\x74\n", "A", "Remark", "受付", "営業",
         "[A]\nRemark=\x89\x63\x8B\xC6\n"},
        {"a key's spelling and spacing stay", "[a]\n  kEy  =  1  \n", "A", "KEY", "1", "2",
         "[a]\n  kEy  =  2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto ini = dir / "km7t.ini";
        WriteBytes(ini, c.before);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "", ini), c.read);
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.written, ini));
        // Compares raw bytes, which shows the encoding too: 営業 is written as UTF-8 into the UTF-8
        // file and as 89 63 8B C6 into the CP932 one.
        EXPECT_EQ(ReadBytes(ini), c.after);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "", ini), c.written);
    }
}

TEST(ProfileIniTest, NewFilesArePrivateAndOnlyOwnLinksAreFollowed) {
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    ASSERT_TRUE(WritePrivateProfileString("A", "b", "1", ini));
    EXPECT_EQ(std::filesystem::status(ini).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Adds a right that a new file does not get, so finding it after the next write shows that the
    // existing mode was kept.
    std::filesystem::permissions(ini, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    ASSERT_TRUE(WritePrivateProfileString("A", "b", "2", ini));
    EXPECT_TRUE((std::filesystem::status(ini).permissions() & std::filesystem::perms::group_read) !=
                std::filesystem::perms::none);

    // The user's own link: read and written through.
    const auto link = dir / "link.ini";
    std::filesystem::create_symlink(ini, link);
    EXPECT_EQ(GetPrivateProfileString("A", "b", "", link), "2");
    ASSERT_TRUE(WritePrivateProfileString("A", "b", "3", link));
    // Replacing the link itself with a new file would make this fail and leave the old value in
    // the target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(GetPrivateProfileString("A", "b", "", ini), "3");

    // Another user's link (root can make one): neither read nor written.
    if (::geteuid() != 0) return;
    // lchown changes the owner of the link, where chown would follow it to the INI file. The
    // target still belongs to the user, so it is the link's owner that causes the refusal.
    ASSERT_EQ(::lchown(link.c_str(), 12345, 12345), 0);
    EXPECT_EQ(GetPrivateProfileString("A", "b", "none", link), "none");
    EXPECT_FALSE(WritePrivateProfileString("A", "b", "4", link));
    EXPECT_EQ(GetPrivateProfileString("A", "b", "", ini), "3");
}

TEST(ProfileIniTest, WriteKeepsEverythingElse) {
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    WriteBytes(ini,
               "; recorder settings\n"
               "[First]\n"
               "; the base number\n"
               "Base=1\n"
               "Other=x y\n"
               "\n"
               "[Second]\n"
               "Key=v\n");
    // Differs from the 0600 of a newly made file, so the check at the end can tell a kept mode
    // from a fresh one.
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);

    // Three kinds of write: an existing key, a new key in an existing section and a new section.
    // The empty value in the third is stored as "K=" and does not remove the key.
    ASSERT_TRUE(WritePrivateProfileString("First", "Base", "7", ini));
    ASSERT_TRUE(WritePrivateProfileString("Second", "New", "n", ini));
    ASSERT_TRUE(WritePrivateProfileString("Third", "K", "", ini));

    const std::string text = ReadBytes(ini);
    EXPECT_NE(text.find("; recorder settings\n"), std::string::npos) << text;
    // Comment and key are searched as one piece, which shows that the line was changed where it
    // stood.
    EXPECT_NE(text.find("; the base number\nBase=7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Other=x y\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Second]\nKey=v\nNew=n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Third]\nK=\n"), std::string::npos) << text;
    EXPECT_LT(text.find("[First]"), text.find("[Second]"));
    EXPECT_LT(text.find("[Second]"), text.find("[Third]"));

    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the mode of the replaced file is kept
    // Nothing but the INI file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ProfileIniTest, WriteCreatesFolderFileSectionAndKey) {
    TempDir dir;
    const auto ini = dir / "sub" / "deeper" / "km7t.ini";
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early and pass the changed mask on to later tests.
    const mode_t oldMask = ::umask(022);
    const bool written = WritePrivateProfileString("Sec", "Key", "value", ini);
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadBytes(ini), "[Sec]\nKey=value\n");
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // A mask of 022 takes away write rights alone, so a file made with 0666 would end as 0644.
    // 0600 must therefore come from the code that creates the file.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the user's alone, whatever the umask";
}

TEST(ProfileIniTest, IntegerValues) {
    TempDir dir;
    const auto ini = dir / "km7t.ini";
    // The default passed below is -1, so -1 marks a value with no digits or one outside 32 bits.
    // Reading stops at the first character that is no digit: 12abc gives 12 and 0x10 gives 0. The
    // lowest value is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    const struct {
        const char* value;
        std::int32_t expected;
    } cases[] = {
        {"12", 12},
        {"-5", -5},
        {" 7", 7},
        {"+8", 8},
        {"12abc", 12},
        {"abc", -1},
        {"", -1},
        {"-", -1},
        {"99999999999", -1},
        {"70000", 70000},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"-2147483649", -1},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteBytes(ini, std::string("[S]\nN=") + c.value + "\n");
        EXPECT_EQ(GetPrivateProfileInt("S", "N", -1, ini), c.expected);
    }
}

TEST(ProfileIniTest, WriteToUnwritablePlaceFails) {
    TempDir dir;
    // A plain file where a folder is needed stops root as well, which missing write rights would
    // not.
    const auto blocker = dir / "file";
    WriteBytes(blocker, "not a folder");
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", blocker / "km7t.ini"));
    // Here a folder would have to be created below the plain file first, so this covers failure at
    // an earlier step than the line above.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", blocker / "sub" / "km7t.ini"));
    EXPECT_EQ(ReadBytes(blocker), "not a folder");
}

}  // namespace
}  // namespace km7t
