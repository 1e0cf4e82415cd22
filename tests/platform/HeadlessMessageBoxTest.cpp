/*
 * Runs HeadlessMessageBox over a table of texts and button sets and checks what a box leaves
 * behind: an answer, a log line and text on stderr.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/HeadlessMessageBox.h"

namespace km7t {
namespace {

TEST(HeadlessMessageBox, AnswersTheDefaultButtonAndLeavesTheTextInLogAndStderr) {
    MemoryLogSink log;
    std::ostringstream err;
    HeadlessMessageBox boxes(log, err);

    const struct {
        const char* text;
        unsigned type;
        int answer;
        // A line break turns into one blank, and "\r\n" counts as a single break, so "a\nb\rc" is
        // logged as "a b c".
        const char* logLine;
    } cases[] = {
        {"KM7Tデバイスが取り外されました。接続後再度起動してください。",
         MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST, IDOK,
         "メッセージ（自動応答：OK）：KM7Tデバイスが取り外されました。接続後再度起動してください"
         "。"},
        {"録音ファイル移動中です。\r\n終了しても宜しいですか？", MB_YESNO | MB_ICONQUESTION, IDYES,
         "メッセージ（自動応答：はい）：録音ファイル移動中です。 終了しても宜しいですか？"},
        {"a\nb\rc", MB_YESNO | MB_DEFBUTTON2, IDNO, "メッセージ（自動応答：いいえ）：a b c"},
        {"x", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, "メッセージ（自動応答：キャンセル）：x"},
    };
    for (const auto& c : cases) {
        // With MB_DEFBUTTON2 the second button answers: No in a yes/no box, Cancel in an OK/Cancel
        // box.
        EXPECT_EQ(boxes.MessageBox(c.text, "QVMKM7TRecorderEx", c.type), c.answer) << c.text;
    }
    const auto lines = log.lines();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, cases[i].logLine);
        EXPECT_EQ(lines[i].second, 0);
    }
    // stderr shows the box as it would have looked, line breaks kept.
    EXPECT_NE(
        err.str().find("[QVMKM7TRecorderEx] 録音ファイル移動中です。\n終了しても宜しいですか？ "
                       "(はい)\n"),
        std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace km7t
