// The capture engine when the capture file fails: a write, finishing the
// file, cutting the silence off it. Each failure keeps what it can and has
// its own box.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "CaptureEngineFixture.h"
#include "PumpMessages.h"

namespace km7t {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CaptureEngineTest;
using test::FileSizeLimit;
using test::Signal;
using test::WaitFor;

TEST_F(CaptureEngineTest, AFullDiskLeavesAValidWavOfTheWholeFramesAndStopsWriting) {
    // The second quarter-second buffer fits only in part, and not on a frame.
    constexpr std::uint32_t kKept = 8000 + 2000;
    std::vector<Message> posted;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        posted.push_back(m);
        return LRESULT{0};
    });
    block->hWinReturn = static_cast<std::int32_t>(window.hwnd());
    const auto signal = Signal(3 * 8000);
    {
        FileSizeLimit limit(kWavHeaderSize + kKept + 2);
        Start();
        Feed(signal);
        ASSERT_TRUE(WaitFor([this] { return !log.lines().empty() && !boxes.shown().empty(); }));
        engine->RequestStop();
        ASSERT_EQ(thread->Wait(5000ms), WorkerThread::WaitResult::kSignalled);
        thread.reset();
    }
    ExpectConsistentLengths();
    const std::string bytes = test::ReadBytes(engine->capturePath());
    ASSERT_EQ(bytes.size(), kWavHeaderSize + kKept);
    EXPECT_EQ(std::memcmp(bytes.data() + kWavHeaderSize, signal.data(), kKept), 0)
        << "nothing written over the sound before the failure";

    // Told once, without waiting; the log names the cause and the file.
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].waited);
    EXPECT_EQ(shown[0].text.rfind("録音ファイル書き込みエラー", 0), 0u);
    int errorLines = 0;
    for (const auto& [text, number] : log.lines()) {
        if (text.rfind("録音ファイル書き込みエラー：", 0) != 0) continue;
        ++errorLines;
        EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
        EXPECT_NE(text.find(engine->capturePath()), std::string::npos) << text;
        EXPECT_EQ(number, -1);
    }
    EXPECT_EQ(errorLines, 1);
    test::PumpMessages();
    int aborts = 0;
    for (const Message& m : posted)
        aborts += m.message == WM_KM7T_EVENT && m.lParam == EVT_KM7T_DevAbort;
    EXPECT_EQ(aborts, 1);
}

TEST_F(CaptureEngineTest, ARunThatCannotMakeItsFileRemovesItAndReportsItsEnd) {
    std::vector<Message> posted;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        posted.push_back(m);
        return LRESULT{0};
    });
    block->hWinReturn = static_cast<std::int32_t>(window.hwnd());
    block->nRecordingState = 1;
    int result = 0;
    {
        FileSizeLimit limit(10);  // not even the header fits
        result = engine->CaptureRun();
    }
    EXPECT_EQ(result, CaptureEngine::kOpenFailed);
    EXPECT_FALSE(waveIn.IsOpen());
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no empty capture file is left behind";
    test::PumpMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_KM7T_CAPTURE_ENDED);
    EXPECT_EQ(static_cast<LPARAM>(posted[0].lParam), static_cast<LPARAM>(CaptureEngine::kOpenFailed));
    EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(CurrentThreadId()));
}

// What a file failure at the end of a recording tells the operator: each
// failing step of finishing and cutting has its own box, and a write that
// fails mid-recording asks the window to end the recorder.
TEST_F(CaptureEngineTest, EachFailingStepOfWritingAndFinishingHasItsBox) {
    constexpr const char* kWriteError =
        "録音ファイル書き込みエラー\r\nテンポラリフォルダを確認してください。\r\n"
        "アプリケーションを終了します。";
    static bool limitFinish = false;
    const auto overwrite = [](const std::string& path, off_t at, const char* bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes, 4, at), 4);
        ::close(fd);
    };
    struct Case {
        const char* name;
        int recMode;
        rlim_t limit;  // the most a file of this process may hold; 0: no limit
        // What happens to the capture file while it records.
        std::function<void(const std::string&)> tamper;
        std::vector<std::string> boxes;
        bool abortPosted;
    };
    const std::vector<Case> cases = {
        {"a write fails", 2, kWavHeaderSize + 8000 + 2, nullptr, {kWriteError}, true},
        {"the data length cannot be written", 0, 0,
         [](const std::string& path) {
             // Cut short, and no file of this process may grow again: the
             // data length's place lies beyond the limit.
             ASSERT_EQ(::truncate(path.c_str(), 10), 0);
             limitFinish = true;
         },
         {"録音ファイルサイズ取得エラー：m_stckData"}, false},
        {"oversized", 0, 0,
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0x7FFFFFFF), 0); },
         {"録音ファイル作成エラー：過大録音データサイズ（2147483647）"}, false},
        {"removed", 0, 0, [](const std::string& path) { ::unlink(path.c_str()); },
         {"録音ファイル作成エラー：録音ファイル cnan't fopen"}, false},
        {"not a RIFF file", 0, 0, [&](const std::string& path) { overwrite(path, 0, "JUNK"); },
         {"録音ファイル作成エラー：mmioDescend, m_stckOutRIFF"}, false},
        {"no format chunk", 0, 0, [&](const std::string& path) { overwrite(path, 12, "LIST"); },
         {"録音ファイル作成エラー：mmioDescend, m_stckFmt"}, false},
        {"format chunk past the end", 0, 0,
         [&](const std::string& path) { overwrite(path, 16, "\xF0\xFF\xFF\x7F"); },
         {"録音ファイル作成エラー：mmioAscend, m_stckOutRIFF",
          "録音ファイル作成エラー：mmioDescend, m_stckData"},
         false},
    };
    std::vector<Message> posted;
    ScopedWindow window(CurrentThreadId(), [&](const Message& m) {
        posted.push_back(m);
        return LRESULT{0};
    });
    block->hWinReturn = static_cast<std::int32_t>(window.hwnd());
    const auto signal = Signal(2 * 8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = boxes.shown().size();
        posted.clear();
        block->RecMode = c.recMode;
        {
            std::optional<FileSizeLimit> limit;
            if (c.limit) limit.emplace(c.limit);
            Start();
            Feed(signal);
            if (c.tamper) {
                ASSERT_TRUE(WaitFor([&] { return engine->recordedDataLength() == 64000; }));
                limitFinish = false;
                c.tamper(engine->capturePath());
                if (limitFinish) limit.emplace(10);
            } else {
                ASSERT_TRUE(WaitFor([&] { return boxes.shown().size() > before; }));
            }
            engine->RequestStop();
            ASSERT_EQ(thread->Wait(5000ms), WorkerThread::WaitResult::kSignalled);
            thread.reset();
        }
        std::vector<std::string> shown;
        for (std::size_t i = before; i < boxes.shown().size(); ++i) {
            shown.push_back(boxes.shown()[i].text);
            EXPECT_FALSE(boxes.shown()[i].waited) << "the capture thread never waits";
        }
        EXPECT_EQ(shown, c.boxes);
        test::PumpMessages();
        int aborts = 0;
        for (const Message& m : posted)
            aborts += m.message == WM_APP + 100 && m.lParam == 0x80F6;
        EXPECT_EQ(aborts, c.abortPosted ? 1 : 0);
        EXPECT_FALSE(waveIn.IsOpen());
    }
}

}  // namespace
}  // namespace km7t
