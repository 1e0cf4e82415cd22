#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Cp932.h"
#include "settings/SettingsRecord.h"

namespace km7t {
namespace {

#define FIELD(f) #f, offsetof(SettingsRecord, f), sizeof(SettingsRecord::f)

// Offsets and sizes as other programs that open the block expect them.
TEST(SettingsRecord, LayoutMatchesTheContract) {
    struct Row {
        const char* name;
        std::size_t offset, size, wantOffset, wantSize;
    };
    const Row rows[] = {
        {FIELD(hNotifyWindow), 20, 4},
        {FIELD(szEngineStatus), 48, 512},
        {FIELD(captureDevices), 564, 20 * 1740},
        {FIELD(nCaptureDevices), 35364, 4},
        {FIELD(nAdapterCaptureDevices), 35368, 4},
        {FIELD(playbackDevices), 35372, 20 * 140},
        {FIELD(nPlaybackDevices), 38176, 4},
        {FIELD(nAdapterPlaybackDevices), 38180, 4},
        {FIELD(szDeviceStatus), 38460, 256},
        {FIELD(nDeviceErrorFlag), 38716, 4},
        {FIELD(hWinReturn), 38760, 4},
        {FIELD(captureFormat), 38788, 18},
        {FIELD(nAudioDeviceId), 38812, 4},
        {FIELD(nAdapterOpenWord), 38816, 4},
        {FIELD(BaseNumber), 38824, 6},
        {FIELD(ExtensionNumber), 38830, 6},
        {FIELD(szSerialReported1), 38836, 30},
        {FIELD(szSerialReported2), 38866, 30},
        {FIELD(DeviceName), 39032, 64},
        {FIELD(SerialNumber), 39096, 64},
        {FIELD(nRecordingState), 39164, 4},
        {FIELD(nOperatorState), 39168, 4},
        {FIELD(szCaptureName), 39188, 128},
        {FIELD(RecVolMaster), 39316, 4},
        {FIELD(RecVolRecv), 39320, 4},
        {FIELD(RecVolSend), 39324, 4},
        {FIELD(PlayVolDevMaster), 39328, 4},
        {FIELD(PlayVolDevRecv), 39332, 4},
        {FIELD(PlayVolDevSend), 39336, 4},
        {FIELD(nTestRecordingMark), 41156, 4},
        {FIELD(nDeviceErrorCode), 41464, 4},
        {FIELD(SaveLocation), 59136, 4},
        {FIELD(RecFileLocalPcFolder), 59140, 261},
        {FIELD(szTempFolder), 59401, 260},
        {FIELD(RecAlarmDiskSpace), 59664, 4},
        {FIELD(RecFilePreRemark), 59668, 261},
        {FIELD(szCurrentFileName), 59929, 261},
        {FIELD(FtpIPAddress), 60222, 32},
        {FIELD(FtpFolder), 60260, 256},
        {FIELD(FtpPort), 60524, 2},
        {FIELD(FtpUserName), 60526, 64},
        {FIELD(FtpPassword), 60590, 64},
        {FIELD(FtpPassive), 60660, 4},
        {FIELD(FtpTimeOut), 60664, 4},
        {FIELD(FtpsMode), 60668, 4},
        {FIELD(szFormatText), 67516, 128},
        {FIELD(RecFormat), 67772, 4},
        {FIELD(UseBusylight), 67776, 4},
        {FIELD(UseMonitor), 67780, 4},
        {FIELD(NotRecord), 67784, 4},
        {FIELD(MonitorSysFolder), 67788, 261},
        {FIELD(RecMode), 68448, 4},
        {FIELD(RecStopInterval), 68456, 4},
        {FIELD(RecTimesMin), 68464, 4},
        {FIELD(RecTimesMax), 68472, 4},
        {FIELD(szLocalDestination), 68476, 261},
        {FIELD(RecFileDestruction), 68868, 4},
        {FIELD(nPlaybackStartWord), 68984, 4},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.offset, r.wantOffset) << r.name;
        EXPECT_EQ(r.size, r.wantSize) << r.name;
        if (r.wantSize == 4) {
            EXPECT_EQ(r.offset % 4, 0u) << r.name << " must be an aligned word";
        }
    }
    EXPECT_EQ(sizeof(SettingsRecord), 68992u);
    EXPECT_EQ(offsetof(WaveFormatRecord, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WaveFormatRecord, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WaveFormatRecord, cbSize), 16u);
}
#undef FIELD

TEST(SettingsRecord, TextFieldsHoldCp932CutAtACharacterBoundary) {
    auto block = std::make_unique<SettingsRecord>();
    std::memset(block.get(), 0x55, sizeof *block);

    SetBlockText(block->BaseNumber, "00012");
    EXPECT_EQ(std::string(block->BaseNumber, 6), std::string("00012\0", 6));
    EXPECT_EQ(GetBlockText(block->BaseNumber), "00012");

    // "12漢字" is 6 bytes in CP932; the field holds 5 and the terminator, so
    // the second kanji is dropped whole, never split.
    SetBlockText(block->ExtensionNumber, "12漢字");
    EXPECT_EQ(GetBlockText(block->ExtensionNumber), "12漢");
    EXPECT_EQ(std::string(block->ExtensionNumber, 6), Utf8ToCp932("12漢") + std::string(2, '\0'));

    SetBlockText(block->szFormatText, "CCITT u-Law, 8 kHz, stereo, 8-bit");
    EXPECT_EQ(GetBlockText(block->szFormatText), "CCITT u-Law, 8 kHz, stereo, 8-bit");
    EXPECT_EQ(static_cast<unsigned char>(block->szFormatText[127]), 0u);
}

// The UI thread and the capture thread both write the device status text;
// a reader never sees a mix of two texts.
TEST(SettingsRecord, DeviceStatusIsNeverTorn) {
    auto block = std::make_unique<SettingsRecord>();
    const std::string texts[] = {std::string(200, 'a'), "プロセス終了しました。",
                                 "in thread:mmioClose() WAVE ファイルをクローズしました。"};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (const auto& text : texts)
        writers.emplace_back([&, text] {
            while (!stop) SetDeviceStatus(*block, text);
        });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string seen = GetDeviceStatus(*block);
        if (!seen.empty() && std::find(std::begin(texts), std::end(texts), seen) == std::end(texts))
            ++torn;
    }
    stop = true;
    for (auto& w : writers) w.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace km7t
