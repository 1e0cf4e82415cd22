#include "Folders.h"

#include <system_error>

namespace km7t {

namespace fs = std::filesystem;

int EnsureFolder(const fs::path& path, int create) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return 0;
    if (!create) return -1;
    // Something that is not a folder (a file, a dangling link) takes the
    // folder's place: remove it first.
    const fs::file_status link = fs::symlink_status(path, ec);
    if (fs::exists(link) && !fs::remove(path, ec)) return -2;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec) ? 0 : -2;
}

int PrepareTempFolder(const fs::path& workDir, const fs::path& tempDir, SettingsRecord& block,
                      IMessageBoxService& boxes, ILogSink& log) {
    if (EnsureFolder(workDir, 1) == 0 && EnsureFolder(tempDir, 1) == 0) {
        SetBlockText(block.szTempFolder, tempDir.string());
        return 0;
    }
    static constexpr const char* kText =
        "テンポラリフォルダの作成に失敗しました。\r\nアプリケーションを再起動してください。";
    boxes.MessageBox(kText, kCaption, MB_OK);
    log.WriteLog(kText, -2);
    return -2;
}

}  // namespace km7t
