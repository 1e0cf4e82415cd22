#include "CKM7TMoveRecFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "delivery/FtpClientUploader.h"
#include "delivery/LocalFileCopy.h"
#include "delivery/StopSignal.h"
#include "platform/DiskSpace.h"

namespace km7t {

CKM7TMoveRecFile::CKM7TMoveRecFile() : CKM7TMoveRecFile(Options{}) {}

CKM7TMoveRecFile::CKM7TMoveRecFile(Options options) : m_options(std::move(options)) {
    if (!m_options.makeUploader) m_options.makeUploader = FtpClientUploader::Factory();
    if (!m_options.freeSpace) m_options.freeSpace = WritableDiskBytes;
}

CKM7TMoveRecFile::~CKM7TMoveRecFile() { ForgetPassword(); }

void CKM7TMoveRecFile::SetRecord(const RecFileInfoRecord& record) {
    ForgetPassword();
    m_record = record;
}

void CKM7TMoveRecFile::ForgetPassword() {
    // The password is needed for one login only; it is not left in memory.
    std::string& password = m_record.szFtpPassword;
    if (!password.empty()) ::explicit_bzero(password.data(), password.size());
    password.clear();
}

void CKM7TMoveRecFile::Post(LPARAM code) const {
    PostMessage(m_record.hWndNotify, WM_KM7T_MOVE_STATUS,
                static_cast<WPARAM>(m_record.nIndex), code);
}

void CKM7TMoveRecFile::Log(const std::string& text, std::int32_t number) const {
    if (m_record.pControl) m_record.pControl->WriteLog(text, number);
}

int CKM7TMoveRecFile::MoveRecFile() {
    Post(STAT_KM7T_MoveRecFieStart);
    switch (m_record.nSaveLocation) {
    case kSaveLocal:
        return MoveToLocalFolder();
    case kSaveFtp:
        return UploadToFtp();
    default:
        // Reported as an error so the slot is freed; the file stays for the
        // re-transfer.
        Log("保存先の指定が不正です。SaveLocation = " + std::to_string(m_record.nSaveLocation),
            -1);
        Post(STAT_KM7T_MoveRecFieErr0);
        return -1;
    }
}

bool CKM7TMoveRecFile::DestinationHasRoom() {
    // What cannot be asked is left to the copy, which reports its own error.
    struct stat source {};
    if (::stat(m_record.szTempPath.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) return true;
    std::filesystem::path folder = std::filesystem::path(m_record.szLocalPath).parent_path();
    if (folder.empty()) folder = ".";
    const std::optional<std::uint64_t> free = m_options.freeSpace(folder);
    const auto needed = static_cast<std::uint64_t>(source.st_size);
    if (!free || *free >= needed) return true;
    Log("保存先フォルダの空き容量が不足しているため、録音ファイルをコピーしませんでした。"
        "空き " + std::to_string(*free) + " バイト、必要 " + std::to_string(needed) +
            " バイト：" + folder.string(),
        -1);
    return false;
}

int CKM7TMoveRecFile::MoveToLocalFolder() {
    // A full destination is refused before anything is written there; a
    // copy that still fails part-way (the room taken meanwhile) removes its
    // partial copy itself (CopyFileReplacing). The recording stays in the
    // temporary folder either way.
    std::filesystem::path folder = std::filesystem::path(m_record.szLocalPath).parent_path();
    if (folder.empty()) folder = ".";
    // A copy a killed recorder left half-written takes room and is nobody's.
    for (const LeftoverCopy& copy : RemoveLeftoverCopies(folder))
        Log(LeftoverCopyLogText(copy), LeftoverCopyLogNumber(copy));
    if (!DestinationHasRoom()) {
        Post(STAT_KM7T_MoveRecFieErr0);
        return -1;
    }
    const int copyError = CopyFileReplacing(m_record.szTempPath, m_record.szLocalPath);
    if (copyError != 0) {
        Log("CopyFile_Err Code = " + std::to_string(copyError), 0);
        Post(STAT_KM7T_MoveRecFieErr0);
        return -1;
    }
    Log("CopyFile_OK = 1", 0);
    if (m_options.afterLocalCopy) m_options.afterLocalCopy(m_record);
    if (::unlink(m_record.szTempPath.c_str()) == 0)
        Log("DeleteFile_OK = 1", 0);
    else
        Log("DeleteFile_Err Code = " + std::to_string(errno), 0);
    // The recording is at its destination; a leftover temporary file is
    // delivered again by the re-transfer.
    Post(STAT_KM7T_MoveRecFieQuit);
    return 0;
}

int CKM7TMoveRecFile::UploadToFtp() {
    int result = 0;
    LPARAM failure = 0;
    {
        std::unique_ptr<IFtpUploader> client = m_options.makeUploader();
        const RecFileInfoRecord& r = m_record;
        client->SetServerInfo(r.szFtpIPAddress, r.szFtpUserName, r.szFtpPassword, r.wFtpPort,
                              r.nFtpPassive, r.nFtpTimeOut, r.szFtpFolder);
        ForgetPassword();
        // A mode the client refuses makes Connect fail, so it shows as a
        // connection error.
        client->SetFtps(r.nFtpsMode, r.szFtpCaFile);
        client->SetLog(r.pControl);
        client->SetStopSignal(r.pStop);
        if ((result = client->Connect()) != 0)
            failure = STAT_KM7T_MoveRecFieErrConnect;
        else if ((result = client->ChangeDir(r.szFtpFolder)) != 0)
            failure = STAT_KM7T_MoveRecFieErrCwd;
        else if ((result = client->PutFile(r.szTempPath, r.szFileName)) != 0)
            failure = STAT_KM7T_MoveRecFieErrStor;
        else if ((result = client->Close()) != 0)
            failure = STAT_KM7T_MoveRecFieErrClose;
        // The reason beside the error code the queue logs, so that a refused
        // connection, a wrong password, a time-out and a certificate can be
        // told apart afterwards.
        if (failure != 0 && !client->LastError().empty())
            Log("FTP転送エラー：" + client->LastError() + " " + r.szFileName, -1);
    }
    if (failure != 0) {
        // The recorder is ending: the upload was cut short on purpose.
        if (m_record.pStop != nullptr && m_record.pStop->Requested())
            Log("FTP転送が中断されました。ファイルはテンポラリフォルダに残ります。" +
                    m_record.szTempPath,
                -1);
        Post(failure);
        return result < 0 ? result : -1;
    }
    ::unlink(m_record.szTempPath.c_str());  // its outcome does not change the result
    Post(STAT_KM7T_MoveRecFieQuit);
    return 0;
}

}  // namespace km7t
