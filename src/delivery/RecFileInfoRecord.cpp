#include "RecFileInfoRecord.h"

namespace km7t {

RecFileInfoRecord MakeRecFileInfoRecord(const std::string& tempPath, const std::string& localPath,
                                        const std::string& fileName, const SettingValues& settings,
                                        HWND notify, ILogSink* log) {
    RecFileInfoRecord record;
    record.bIsReady = 0;
    record.hWndNotify = notify;
    record.nSaveLocation = settings.SaveLocation;
    record.szTempPath = tempPath;
    record.szLocalPath = localPath;
    record.szFileName = fileName;
    record.szFtpIPAddress = settings.FtpIPAddress;
    record.szFtpFolder = settings.FtpFolder;
    record.wFtpPort = static_cast<std::uint16_t>(settings.FtpPort);
    record.szFtpUserName = settings.FtpUserName;
    record.nFtpPassive = settings.FtpPassive;
    record.nFtpTimeOut = settings.FtpTimeOut;
    record.nFtpsMode = settings.FtpsMode;
    record.szFtpCaFile = settings.FtpCaFile;
    record.pControl = log;
    return record;
}

}  // namespace km7t
