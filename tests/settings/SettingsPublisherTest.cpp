#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "settings/SettingsPublisher.h"

namespace km7t {
namespace {

class SettingsPublisherTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsRecord> block = std::make_unique<SettingsRecord>();
    MemoryLogSink log;
    SettingsPublisher publisher{*block, log};
    SettingValues v = DefaultSettings("/home/op/KM7T");

    void SetUp() override { std::memset(block.get(), 0, sizeof *block); }
};

TEST_F(SettingsPublisherTest, PublishingAllFillsEveryFieldButThePassword) {
    v.BaseNumber = "00012";
    v.SerialNumber = "00123";
    v.RecVolSend = 44;
    v.PlayVolDevRecv = 61;
    v.PlayVolAppMaster = 77;
    v.RecFormat = 0;
    v.RecStopInterval = 7;
    v.FtpPort = 2121;
    v.FtpPassword = "secret";
    v.FtpFolder = "/録音";
    v.SaveLocation = 1;
    publisher.PublishSettings(1, v, kAllParts);

    EXPECT_EQ(GetBlockText(block->BaseNumber), "00012");
    EXPECT_EQ(GetBlockText(block->SerialNumber), "00123");
    EXPECT_EQ(block->RecVolSend, 44);
    EXPECT_EQ(block->PlayVolDevRecv, 61);
    EXPECT_EQ(block->RecStopInterval, 7);
    EXPECT_EQ(block->RecTimesMax, 3600);
    EXPECT_EQ(GetBlockText(block->szFormatText), "8 kHz, stereo, 16-bit");
    EXPECT_EQ(GetBlockText(block->MonitorSysFolder), "/home/op/KM7T/monitor");
    EXPECT_EQ(GetBlockText(block->RecFileLocalPcFolder), "/home/op/KM7T");
    EXPECT_EQ(GetBlockText(block->FtpFolder), "/録音");
    EXPECT_EQ(block->FtpPort, 2121);
    EXPECT_EQ(block->SaveLocation, 1);
    // Other programs can read the block: the password stays out of it, and
    // the recorder takes it from its own copy.
    EXPECT_EQ(std::string(block->FtpPassword, 64), std::string(64, '\0'));
    EXPECT_EQ(publisher.values().FtpPassword, "secret");
    EXPECT_EQ(publisher.values().PlayVolAppMaster, 77) << "all values adopted";
    EXPECT_EQ(publisher.autoRecordingAllowed(), 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::make_pair(std::string("ini自動録音許可"), 0));
}

TEST_F(SettingsPublisherTest, PartsCopyOnlyTheirFieldsAndOnlyTheFilePartSetsTheFlag) {
    v.RecMode = 2;
    v.RecFilePreRemark = "remark";
    publisher.PublishSettings(1, v, kDevicePart);
    EXPECT_EQ(block->RecMode, 2);
    EXPECT_EQ(GetBlockText(block->RecFilePreRemark), "") << "file part not copied";
    EXPECT_EQ(publisher.autoRecordingAllowed(), 0) << "device part leaves the flag alone";
    EXPECT_TRUE(log.lines().empty());

    publisher.PublishSettings(1, v, kFilePart);
    EXPECT_EQ(GetBlockText(block->RecFilePreRemark), "remark");
    EXPECT_EQ(publisher.autoRecordingAllowed(), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].first, "ini設定自動録音禁止");

    publisher.setAutoRecordingAllowed(1);
    publisher.PublishSettings(1, v, kDevicePart);
    EXPECT_EQ(publisher.autoRecordingAllowed(), 1);
    v.RecMode = 1;
    publisher.PublishSettings(1, v, kAllParts);
    EXPECT_EQ(publisher.autoRecordingAllowed(), 1);
    EXPECT_EQ(log.lines().back().first, "ini自動録音許可");
}

TEST_F(SettingsPublisherTest, ReadingBackTakesDeviceNameAndSerialFromTheBlock) {
    SetBlockText(block->DeviceName, "KM-7T_00123");
    SetBlockText(block->SerialNumber, "00123");
    SettingValues out = v;
    publisher.PublishSettings(0, out, kFilePart);
    EXPECT_EQ(out.DeviceName, "KM-7T_00123");
    EXPECT_EQ(out.SerialNumber, "00123");
    EXPECT_EQ(out.RecMode, v.RecMode);
}

TEST(DiskAlarm, ThresholdsAre64BitBytes) {
    const std::pair<int, std::uint64_t> cases[] = {
        {0, 300'000'000ULL}, {1, 500'000'000ULL}, {2, 1'000'000'000ULL},
        {3, 500'000'000'000ULL}, {4, 0}, {-1, 0}};
    for (const auto& [value, bytes] : cases) EXPECT_EQ(DiskAlarmThresholdBytes(value), bytes) << value;
}

}  // namespace
}  // namespace km7t
