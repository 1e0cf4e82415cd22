#pragma once
// A folder chooser the test answers: every request is recorded, and the
// answers are given first in first out; with the script used up the operator
// cancels.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/IFolderChooser.h"

namespace km7t::test {

class FakeFolderChooser final : public IFolderChooser {
public:
    struct Request {
        std::string title;
        std::string selected;
    };

    std::deque<std::optional<std::string>> answers;  // nothing: Cancel
    std::vector<Request> requests;

    std::optional<std::string> ChooseFolder(std::string_view title,
                                            std::string_view selected) override {
        requests.push_back({std::string(title), std::string(selected)});
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

}  // namespace km7t::test
