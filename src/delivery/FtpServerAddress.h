#pragma once
// Whether the FTP server address of the settings names a server at all.
// Shared by the session check and the upload client. Pure, thread-safe.
#include <string_view>

namespace km7t {

// Shown (MB_OK | MB_ICONERROR) instead of connecting when the address is not
// set.
inline constexpr const char* kFtpServerAddressNotSet =
    "FTPサーバーのIPアドレスが設定されていません。";

// False for an empty address and for "0.0.0.0", the value the settings hold
// until the operator enters an address. On Linux a connection to 0.0.0.0
// reaches this machine, so it must never be tried as a server.
inline bool IsServerAddressSet(std::string_view address) {
    return !address.empty() && address != "0.0.0.0";
}

}  // namespace km7t
