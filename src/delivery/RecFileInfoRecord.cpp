#include "RecFileInfoRecord.h"

#include <string.h>

#include "delivery/StopSignal.h"
#include "delivery/WorkerLog.h"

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

WorkerThread::Procedure DeliveryProcedure(RecFileInfoRecord record, const std::string& password,
                                          std::shared_ptr<WorkerLog> log,
                                          std::shared_ptr<StopSignal> stop,
                                          std::function<int(const RecFileInfoRecord&)> move,
                                          std::function<void()> afterwards,
                                          std::uint32_t exitCode) {
    record.szFtpPassword = password;
    record.pStop = stop.get();
    return [log = std::move(log), stop = std::move(stop), move = std::move(move),
            afterwards = std::move(afterwards), copy = std::move(record),
            exitCode]() mutable -> std::uint32_t {
        move(copy);
        ::explicit_bzero(copy.szFtpPassword.data(), copy.szFtpPassword.size());
        if (afterwards) afterwards();
        return exitCode;
    };
}

}  // namespace km7t
