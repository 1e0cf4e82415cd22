#pragma once
// The fixture of the recording control tests: recording control on the
// virtual clock (RecordingFixtureBase) with a headless main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingFixture.h"

namespace km7t::test {

inline constexpr const char* kDeviceErrorText =
    "デバイスエラー\r\n録音ファイルはc:\\km7t\\rectmpに保存されます。\r\n"
    "OKボタンを押下しますとAPが終了します。\r\n"
    "その後、KM-7Tを抜き差し後、APを起動してください。";

class RecordingControlTest : public ::testing::Test, protected RecordingFixtureBase {
protected:
    HeadlessMainView view;
    void TearDown() override { TearDownControl(); }
    HWND hwnd() const { return window->hwnd(); }

    // True when `expected` appear in the log in this order (other lines
    // may come between).
    bool LoggedInOrder(const std::vector<std::string>& expected) const {
        const auto texts = LogTexts();
        std::size_t at = 0;
        for (const auto& t : texts)
            if (at < expected.size() && t == expected[at]) ++at;
        return at == expected.size();
    }
    // The capture name with its remark: what registration renames it to.
    static std::string Final(const std::string& captureName, const std::string& remark) {
        return captureName.substr(0, captureName.find(".wav")) + remark + ".wav";
    }
};

}  // namespace km7t::test
