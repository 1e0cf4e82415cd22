#pragma once
// A tray that keeps every call: present or not, and each call answered as
// the test says.
#include <string>
#include <vector>

#include "shell/Tray.h"

namespace km7t::test {

class RecordingTray final : public ITray {
public:
    bool present = false;
    bool fails = false;  // every Add and Modify fails
    std::vector<std::string> calls;  // "Add 136", "Modify 149", "Delete"

    bool Present() const override { return present; }
    bool Add(HWND, int iconId) override {
        calls.push_back("Add " + std::to_string(iconId));
        return !fails;
    }
    bool Modify(int iconId) override {
        calls.push_back("Modify " + std::to_string(iconId));
        return !fails;
    }
    bool Delete() override {
        calls.push_back("Delete");
        return true;
    }
};

}  // namespace km7t::test
