// What the device page's OK does to the control object: the device part,
// and only it, goes into the INI file and the shared block.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "TestSupport.h"
#include "audio/CKM7Tcontrol.h"
#include "dialogs/DevicePageSurroundings.h"
#include "fakes/FakeDevices.h"
#include "platform/LogSink.h"
#include "platform/VirtualTime.h"
#include "settings/IniSettings.h"

namespace km7t::test {
namespace {

// Writes one full set of settings to the file and the block, saves an edited copy through the
// page's control, then compares both places. The edited FTP user is the probe: it must turn up in
// neither.
TEST(ControlDevicePage, SavesAndPublishesTheDevicePartOnly) {
    TempDir dir;
    FolderPaths paths{dir.path(),   dir / "QVMKM7TRecorderEx.ini", dir / "log",
                      dir / "KM7T", dir / "KM7T" / "rectmp",       dir / "KM7T" / "monitor"};
    VirtualTime time;
    ScriptedMessageBox boxes;
    ScriptedLibrary library;
    TableSoundDevices devices;
    DataProtector protector{dir / "key" / "protect.key"};
    // The process id keeps test processes running at the same time from sharing one block.
    const std::string blockName = "/km7t-devpage-save-" + std::to_string(::getpid());
    {
        // Lives in an inner scope, so that the control is destroyed before the block's name is
        // unlinked.
        CKM7Tcontrol control({paths, time.clock, time.sleeper, boxes, library, devices, protector,
                              nullptr, blockName.c_str()});
        ASSERT_EQ(control.OpenLog(), 0);
        SettingsRecord* block = control.AttachBlock();
        ASSERT_NE(block, nullptr);
        SettingValues before = DefaultSettings(paths.workDir);
        // A first argument of 1 writes and 0 reads, as in the check below. File and block start
        // out equal, so a later difference comes from SaveDevicePart.
        control.IniSettings(1, before, kAllParts);
        control.PublishSettings(1, before, kAllParts);

        SettingValues edited = before;
        edited.BaseNumber = "54321";
        edited.RecTimesMax = 120;
        edited.VoiceOnLevel = -40;
        edited.FtpUserName = "not-from-this-page";  // the other page's part
        ControlDevicePage page(control);
        page.SaveDevicePart(edited);
        EXPECT_EQ(page.TestFileFolder(), paths.workDir);

        SettingValues read = DefaultSettings(paths.workDir);
        MemoryLogSink log;
        // A separate store reads into fresh values, so the comparison rests on the file and not on
        // anything the control still holds.
        IniStore(paths.iniFile, DefaultSettings(paths.workDir), protector, log)
            .IniSettings(0, read, kAllParts);
        EXPECT_EQ(read.BaseNumber, "54321");
        EXPECT_EQ(read.RecTimesMax, 120);
        EXPECT_EQ(read.VoiceOnLevel, -40);
        EXPECT_EQ(read.FtpUserName, before.FtpUserName);
        EXPECT_EQ(GetBlockText(block->BaseNumber), "54321");
        EXPECT_EQ(LoadWord(block->RecTimesMax), 120);
        // The block is checked as well as the file, since saving and publishing are separate steps
        // and either could carry too many parts.
        EXPECT_EQ(GetBlockText(block->FtpUserName), before.FtpUserName);
    }
    ::shm_unlink(blockName.c_str());
}

}  // namespace
}  // namespace km7t::test
