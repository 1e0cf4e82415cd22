/*
 * Checks the answers boxes get without a user: DefaultAnswer derives one from the type flags,
 * while ScriptedMessageBox hands out queued answers, then falls back on the default, and records
 * what was shown.
 */
#include <gtest/gtest.h>

#include "platform/MessageBoxService.h"

namespace km7t {
namespace {

TEST(MessageBoxService, DefaultButtonOfEachButtonSet) {
    const std::pair<unsigned, int> cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_TOPMOST, IDCANCEL},
    };
    // Icon and topmost bits must not change the result. MB_DEFBUTTON2 counts positions, so it
    // means IDNO in both yes/no sets but IDCANCEL beside OK.
    for (const auto& [type, answer] : cases) EXPECT_EQ(DefaultAnswer(type), answer) << type;
}

TEST(MessageBoxService, ScriptedAnswererRecordsEveryBoxAndAnswersInOrder) {
    ScriptedMessageBox boxes;
    boxes.Script(IDNO);
    boxes.Script(IDCANCEL);
    EXPECT_EQ(boxes.MessageBox("終了しますか？", "QVMKM7TRecorderEx", MB_YESNO), IDNO);
    EXPECT_EQ(boxes.MessageBox("b", "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(boxes.MessageBox("c", "c", MB_YESNO | MB_DEFBUTTON2), IDNO) << "script used up";
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"終了しますか？", "b", "c"}));
    EXPECT_EQ(boxes.shown()[0].caption, "QVMKM7TRecorderEx");
    EXPECT_EQ(boxes.shown()[2].type, MB_YESNO | MB_DEFBUTTON2);
}

}  // namespace
}  // namespace km7t
