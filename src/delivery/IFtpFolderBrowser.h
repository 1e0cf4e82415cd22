#pragma once
// What the server folder dialog needs of an FTP connection: the folder the
// server is in, a change into one of its listed entries and the listing.
// CKM7TFtpClient implements it; the dialog's tests use a fake.
//
// Thread: the UI thread only (the calls wait for the server, bounded by the
// connection's time-out).
#include <string>
#include <string_view>
#include <vector>

namespace km7t {

// One entry of a server folder, in the server's order.
struct FtpEntry {
    std::string name;     // as shown: UTF-8
    std::string rawName;  // the bytes the server listed
    bool isFolder = false;

    bool operator==(const FtpEntry&) const = default;
};

class IFtpFolderBrowser {
public:
    virtual ~IFtpFolderBrowser() = default;
    // The server's current folder, an absolute path as UTF-8 text.
    virtual std::string CurrentDir() = 0;
    // Changes into `rawName`, relative to the current folder, with the bytes
    // exactly as listed. 0 when the server changed folder, 1 when not.
    virtual int ChangeDir(std::string_view rawName) = 0;
    // The entries of the current folder. 0 on success; 1 when the listing
    // could not be had, `entries` then empty.
    virtual int List(std::vector<FtpEntry>& entries) = 0;
};

}  // namespace km7t
