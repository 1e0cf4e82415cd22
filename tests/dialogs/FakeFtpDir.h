#pragma once
// A server's folders for the folder dialog's tests, and the dialog's
// controls as plain values.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "delivery/IFtpFolderBrowser.h"
#include "dialogs/FtpDirView.h"

namespace km7t::test {

class FakeFtpBrowser final : public IFtpFolderBrowser {
public:
    // Folder (UTF-8 path) -> its entries; a folder not here cannot be listed.
    std::map<std::string, std::vector<FtpEntry>> folders;
    // Raw names the server refuses to enter.
    std::set<std::string> refused;
    std::string current = "/";
    std::vector<std::string> changes;  // every ChangeDir argument
    int lists = 0;

    std::string CurrentDir() override { return current; }
    int ChangeDir(std::string_view rawName) override {
        changes.emplace_back(rawName);
        if (refused.count(std::string(rawName)) != 0) return 1;
        // The fake's folders are named by their shown names.
        for (const FtpEntry& e : folders[current])
            if (e.rawName == rawName && e.isFolder) {
                current = (current == "/" ? "/" : current + "/") + e.name;
                return 0;
            }
        return 1;
    }
    int List(std::vector<FtpEntry>& entries) override {
        ++lists;
        entries.clear();
        const auto it = folders.find(current);
        if (it == folders.end()) return 1;
        entries = it->second;
        return 0;
    }
};

class FakeFtpDirView final : public FtpDirView {
public:
    std::string folder;
    std::vector<std::string> list;
    std::optional<int> ended;

    void SetText(int control, std::string_view text) override {
        if (control == IDC_FTPDIR_FOLDER) folder = text;
    }
    std::string Text(int control) const override {
        return control == IDC_FTPDIR_FOLDER ? folder : std::string();
    }
    void ResetContent(int control) override {
        if (control == IDC_FTPDIR_LIST) list.clear();
    }
    void AddString(int control, std::string_view text) override {
        if (control == IDC_FTPDIR_LIST) list.emplace_back(text);
    }
    void EndDialog(int result) override { ended = result; }
};

}  // namespace km7t::test
