/*
 * Creates the named shared memory, zeroes it and hands it out as the settings record, or reports
 * the failure and returns nullptr. The pointer refers to memory held by `shm`.
 */
#include "SharedBlock.h"

#include <cstring>
#include <string>

namespace km7t {

SettingsRecord* AttachSharedBlock(SharedMemory& shm, IMessageBoxService& boxes, ILogSink& log,
                                  const char* name) {
    log.WriteLog("CQVMKM7TRecorderDlg_共有メモリーアタッチ", 0);
    std::string error;
    const int rc = shm.Create(name, kSharedBlockSize, &error);
    if (rc == SharedMemory::kAlreadyExists) {
        // Another user's recorder holds the name: neither clear nor use it.
        boxes.MessageBox(error, kCaption, MB_OK);
        log.WriteLog(error, -1);
        return nullptr;
    }
    if (rc != SharedMemory::kOk) {
        const std::string text = (rc == SharedMemory::kMapFailed
                                      ? std::string("main, 共有メモリーアドレスマッピングエラー：")
                                      : std::string("main, RTP管理用共有メモリー取得エラー：")) +
                                 error;
        boxes.MessageBox(text, kCaption, MB_OK);
        log.WriteLog(text, -1);
        return nullptr;
    }
    // Zero is the starting state the fields rely on, for example nRecordingState 0 for idle. This
    // must run before anything is published, because it erases the whole block.
    std::memset(shm.data(), 0, kSharedBlockSize);
    log.WriteLog("CQVMKM7TRecorder初期化処理開始", 0);
    return static_cast<SettingsRecord*>(shm.data());
}

}  // namespace km7t
