#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "settings/StatusReport.h"

namespace km7t {
namespace {

// A block as a recorder leaves it at rest: adapter found, local delivery.
std::unique_ptr<SettingsRecord> RestingBlock() {
    auto b = std::make_unique<SettingsRecord>();
    SetBlockText(b->DeviceName, "KM-7T");
    SetBlockText(b->SerialNumber, "00012");
    SetBlockText(b->RecFileLocalPcFolder, "/home/op/録音");
    SetBlockText(b->szTempFolder, "/home/op/KM7T/rectmp");
    return b;
}

const char* const kCapture = "00012-20180209123456_20180209123456_12_201_1_STEREO_.wav";

struct Case {
    const char* name;
    std::function<void(SettingsRecord&)> set;
    StatusFacts facts;
    const char* wantText;  // the whole plain report
};

TEST(StatusReport, TellsTheOperatorTheStateOfEveryBlock) {
    const Case cases[] = {
        {"idle, nothing recorded yet", [](SettingsRecord&) {}, {},
         "状態: 待機中\n録音モード: 自動録音開始-自動録音停止\n録音ファイル: -\n録音時間: -\n"
         "保存先: ローカル /home/op/録音\n配信待ちファイル: 0\nアダプタ: KM-7T\n"
         "シリアル番号: 00012\n最後のエラー: なし\nデバイス状態: -\n"},
        {"recording in mode 2, 1 min 23 s in, two files waiting",
         [](SettingsRecord& b) {
             StoreWord(b.nRecordingState, 2);
             StoreWord(b.RecMode, 2);
             SetBlockText(b.szCurrentFileName, kCapture);
         },
         {2, 83},
         "状態: 録音中\n録音モード: 手動録音開始-手動録音停止\n"
         "録音ファイル: 00012-20180209123456_20180209123456_12_201_1_STEREO_.wav\n"
         "録音時間: 01:23\n保存先: ローカル /home/op/録音\n配信待ちファイル: 2\nアダプタ: KM-7T\n"
         "シリアル番号: 00012\n最後のエラー: なし\nデバイス状態: -\n"},
        {"over an hour in mode 1",
         [](SettingsRecord& b) {
             StoreWord(b.nRecordingState, 2);
             StoreWord(b.RecMode, 1);
         },
         {0, 3725}, nullptr},
        {"a word no recorder writes", [](SettingsRecord& b) { StoreWord(b.nRecordingState, 7); },
         {}, nullptr},
        {"start requested", [](SettingsRecord& b) { StoreWord(b.nRecordingState, 1); }, {}, nullptr},
        {"stopping", [](SettingsRecord& b) { StoreWord(b.nRecordingState, 3); }, {}, nullptr},
    };
    const char* const wantState[] = {"待機中",   "録音中",     "録音中",
                                     "不明 (7)", "録音開始中", "録音停止中"};
    const char* const wantLength[] = {"録音時間: -\n", "録音時間: 01:23\n", "録音時間: 1:02:05\n",
                                      "録音時間: -\n", "録音時間: -\n",     "録音時間: -\n"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto b = RestingBlock();
        cases[i].set(*b);
        const std::string text = StatusText(DescribeStatus(*b, cases[i].facts));
        if (cases[i].wantText) {
            EXPECT_EQ(text, cases[i].wantText);
        }
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), std::string("状態: ") + wantState[i] + "\n");
        EXPECT_NE(text.find(wantLength[i]), std::string::npos) << text;
    }
}

TEST(StatusReport, NamesTheServerAndFolderButNeverThePassword) {
    auto b = RestingBlock();
    StoreWord(b->SaveLocation, 1);
    SetBlockText(b->FtpIPAddress, "192.0.2.7");
    b->FtpPort = 2121;
    SetBlockText(b->FtpFolder, "/calls");
    SetBlockText(b->FtpUserName, "rec");
    SetBlockText(b->FtpPassword, "hunter2");  // the recorder keeps it zero; a stray one stays unseen
    const auto items = DescribeStatus(*b, {});
    const std::string text = StatusText(items), json = StatusJson(items);
    EXPECT_NE(text.find("保存先: FTP 192.0.2.7:2121 /calls (ユーザー rec)\n"), std::string::npos) << text;
    EXPECT_NE(json.find(R"("destination_kind":"ftp","ftp_server":"192.0.2.7","ftp_port":2121,)"
                        R"("ftp_folder":"/calls","ftp_user":"rec")"),
              std::string::npos)
        << json;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(json.find("hunter2"), std::string::npos);
}

TEST(StatusReport, PutsTheDeviceErrorInWords) {
    struct Row {
        int code, flag;
        const char* want;
    } const rows[] = {
        {0, 0, "最後のエラー: なし\n"},
        {-5, 0, "最後のエラー: 取り外しの監視を開始できませんでした（コード -5）\n"},
        {-12, 0, "最後のエラー: アダプタを開けませんでした（コード -12）\n"},
        {0, 1, "最後のエラー: デバイス異常（フラグ 1）\n"},
        {-3, 1, "最後のエラー: アダプタの音量を読めませんでした（コード -3）、デバイス異常（フラグ 1）\n"},
    };
    for (const Row& row : rows) {
        auto b = RestingBlock();
        StoreWord(b->nDeviceErrorCode, row.code);
        StoreWord(b->nDeviceErrorFlag, row.flag);
        const auto items = DescribeStatus(*b, {});
        EXPECT_NE(StatusText(items).find(row.want), std::string::npos) << row.want;
        const std::string json = StatusJson(items);
        EXPECT_NE(json.find("\"error_code\":" + std::to_string(row.code) +
                            ",\"error_flag\":" + std::to_string(row.flag)),
                  std::string::npos)
            << json;
    }
}

TEST(StatusReport, JsonIsOneObjectWithEveryStringEscaped) {
    auto b = RestingBlock();
    StoreWord(b->nRecordingState, 2);
    SetBlockText(b->szCurrentFileName, kCapture);
    SetDeviceStatus(*b, "a \"quoted\" C:\\path\r\nnext\ttab\x01");
    const std::string json = StatusJson(DescribeStatus(*b, {1, 5}));
    EXPECT_TRUE(json.starts_with(R"({"state":"録音中","state_word":2,"mode":0,)")) << json;
    EXPECT_NE(json.find(R"("recording_length":"00:05","recording_seconds":5,)"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("waiting_files":1,"adapter":"KM-7T","serial":"00012",)"), std::string::npos);
    EXPECT_NE(json.find(R"("device_status":"a \"quoted\" C:\\path\r\nnext\ttab\u0001"})"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find('\n'), json.size() - 1);
    // The plain text keeps one line per fact.
    EXPECT_NE(StatusText(DescribeStatus(*b, {})).find("デバイス状態: a \"quoted\" C:\\path next\ttab\x01\n"),
              std::string::npos);
}

TEST(StatusReport, ElapsedTimeReadsAsMinutesAndSeconds) {
    struct Row {
        std::int64_t seconds;
        const char* want;
    } const rows[] = {{0, "00:00"}, {59, "00:59"},       {83, "01:23"},
                      {3599, "59:59"}, {3600, "1:00:00"}, {-4, "00:00"}};
    for (const Row& row : rows) EXPECT_EQ(FormatElapsed(row.seconds), row.want) << row.seconds;
}

}  // namespace
}  // namespace km7t
