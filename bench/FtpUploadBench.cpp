// One upload with the recorder's FTP client, timed from Connect to the end of
// Close, as the mover runs it. Not a Google Benchmark program: bench/ftp-upload
// runs it beside curl against the same test server and compares.
//
//   bench_ftp_upload PORT FILE REMOTE_NAME FOLDER USER PASSWORD [FTPS_MODE [CA_FILE]]
//
// Prints "seconds <wall seconds>" and exits 0 when every step succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "delivery/CKM7TFtpClientWinSock.h"

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: %s PORT FILE REMOTE_NAME FOLDER USER PASSWORD [FTPS_MODE [CA_FILE]]\n",
                     argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int ftpsMode = argc > 7 ? std::atoi(argv[7]) : 0;
    const std::string caFile = argc > 8 ? argv[8] : "";

    const auto start = std::chrono::steady_clock::now();
    km7t::CKM7TFtpClientWinSock client;
    client.SetServerInfo("127.0.0.1", argv[5], argv[6], port, 1, 10, argv[4]);
    client.SetFtps(ftpsMode, caFile);
    const char* failed = nullptr;
    if (client.Connect() != 0)
        failed = "Connect";
    else if (client.ChangeDir(argv[4]) != 0)
        failed = "ChangeDir";
    else if (client.PutFile(argv[2], argv[3]) != 0)
        failed = "PutFile";
    else if (client.Close() != 0)
        failed = "Close";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed != nullptr) {
        std::fprintf(stderr, "%s failed\n", failed);
        return 1;
    }
    std::printf("seconds %.3f\n", seconds);
    return 0;
}
