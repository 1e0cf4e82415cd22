#pragma once
// The mover worker: delivers one recording from the temporary folder to the
// local folder or to the FTP server, deletes the temporary file when the
// delivery succeeded, and reports through WM_KM7T_MOVE_STATUS messages
// posted to the record's hWndNotify (wParam = nIndex):
//   Start, then Quit on success or exactly one error code.
// A file whose delivery failed stays in the temporary folder under its final
// name for the re-transfer; so does one whose upload the record's stop
// signal cut short (the recorder is ending), which is logged.
//
// Runs on a mover thread or the re-transfer thread; one worker is used by one
// thread. Log lines go to the record's pControl (any thread may write).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "delivery/IFtpUploader.h"
#include "delivery/RecFileInfoRecord.h"

namespace km7t {

class CKM7TMoveRecFile {
public:
    struct Options {
        // The uploader for an FTP delivery; empty: the recorder's FTP client.
        FtpUploaderFactory makeUploader = {};
        // Test seam: runs after a successful local copy, before the
        // temporary file is deleted (a test removes the file here to make
        // the deletion fail).
        std::function<void(const RecFileInfoRecord&)> afterLocalCopy = {};
        // The bytes the destination folder can still take; empty: what its
        // file system says (WritableDiskBytes). Test seam.
        std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace = {};
    };

    CKM7TMoveRecFile();
    explicit CKM7TMoveRecFile(Options options);
    ~CKM7TMoveRecFile();
    CKM7TMoveRecFile(const CKM7TMoveRecFile&) = delete;
    CKM7TMoveRecFile& operator=(const CKM7TMoveRecFile&) = delete;

    // Copies the record the next MoveRecFile works on.
    void SetRecord(const RecFileInfoRecord& record);
    const RecFileInfoRecord& record() const { return m_record; }

    // 0 when delivered; a negative result otherwise (-1 for the local folder
    // and for a SaveLocation other than 0 or 1, the failing step's result
    // for FTP).
    int MoveRecFile();

private:
    int MoveToLocalFolder();
    // False (after its log line) when the destination folder is known to
    // have less room than the recording needs.
    bool DestinationHasRoom();
    int UploadToFtp();
    void Post(LPARAM code) const;
    void Log(const std::string& text, std::int32_t number) const;
    void ForgetPassword();

    Options m_options;
    RecFileInfoRecord m_record;
};

}  // namespace km7t
