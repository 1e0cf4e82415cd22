#pragma once
// What an operator (km7tctl status) and a program (km7tctl status --json) are
// told about a running recorder, read from its shared block: the state in the
// window's words, the mode, the current or last recording with its length,
// the destination (never the password), the recordings waiting for delivery,
// the adapter and the last error.
//
// Pure functions over the block and the few facts the block does not hold
// (the caller finds them on disk); any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsRecord.h"

namespace km7t {

// Facts from outside the block.
struct StatusFacts {
    std::size_t waitingRecordings = 0;
    // Length of the current or last recording; nullopt when its file was not
    // found (delivered to a server, or moved away).
    std::optional<std::int64_t> recordingSeconds;
};

// One fact of the report. `label` is the plain-text heading (empty: the fact
// is for programs only); `number` makes the JSON value a number.
struct StatusItem {
    std::string key;
    std::string label;
    std::string text;
    std::optional<std::int64_t> number;
};

std::vector<StatusItem> DescribeStatus(const SettingsRecord& block, const StatusFacts& facts);

// "ラベル: 値" lines, one per labelled item.
std::string StatusText(const std::vector<StatusItem>& items);
// One JSON object with every item, ending in a line break.
std::string StatusJson(const std::vector<StatusItem>& items);

// The state in the window's words (待機中, 録音開始中, 録音中, 録音停止中) from the
// block's recording word.
std::string StateWords(const SettingsRecord& block);

// A length as mm:ss, h:mm:ss from an hour on; negative counts as 0.
std::string FormatElapsed(std::int64_t seconds);

// `utf8` as a JSON string with its quotes.
std::string JsonString(std::string_view utf8);

}  // namespace km7t
