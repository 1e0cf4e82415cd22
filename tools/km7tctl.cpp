// km7tctl: reads the running recorder's state from its shared block and sends
// it the three commands other programs may send.
//
//   km7tctl status         in plain words: state, mode, current or last
//                          recording and its length, destination, waiting
//                          recordings, adapter, last error
//   km7tctl status --json  the same as one JSON object
//   km7tctl status --raw   the block's fields as they are
//   km7tctl start    start a recording (as the record button would)
//   km7tctl stop     stop the recording
//   km7tctl quit     end the recorder
//   km7tctl devices  the sound server's devices and which one is the adapter
//                    (no recorder needed; DevicesCommand.cpp)
//   km7tctl --help, --version
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DevicesCommand.h"
#include "delivery/WaitingFiles.h"
#include "km7t/Version.h"
#include "platform/CommandChannel.h"
#include "platform/RuntimeDir.h"
#include "settings/SettingsRecord.h"
#include "settings/StatusReport.h"
#include "settings/WavHeader.h"

using namespace km7t;

namespace {

// A read-only view of the block; nullptr when no recorder runs.
const SettingsRecord* MapBlock() {
    const int fd = ::shm_open(kSharedBlockName, O_RDONLY, 0);
    if (fd < 0) return nullptr;
    void* p = ::mmap(nullptr, kSharedBlockSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<const SettingsRecord*>(p);
}

const char* StateName(int state) {
    switch (state) {
    case 0: return "待機中";
    case 1: return "録音開始要求";
    case 2: return "録音中";
    case 3: return "録音停止中";
    default: return "不明";
    }
}

int RawStatus(const SettingsRecord& b) {
    const int state = LoadWord(b.nRecordingState);
    std::printf("録音状態: %d (%s)\n", state, StateName(state));
    std::printf("デバイス名: %s\n", GetBlockText(b.DeviceName).c_str());
    std::printf("シリアル番号: %s\n", GetBlockText(b.SerialNumber).c_str());
    std::printf("拠点番号: %s\n", GetBlockText(b.BaseNumber).c_str());
    std::printf("内線番号: %s\n", GetBlockText(b.ExtensionNumber).c_str());
    std::printf("録音モード: %d\n", LoadWord(b.RecMode));
    std::printf("録音形式: %s\n", GetBlockText(b.szFormatText).c_str());
    std::printf("デバイス状態: %s\n", GetBlockText(b.szDeviceStatus).c_str());
    std::printf("処理状態: %s\n", GetBlockText(b.szEngineStatus).c_str());
    std::printf("録音ファイル: %s\n", GetBlockText(b.szCaptureName).c_str());
    std::printf("現在のファイル: %s\n", GetBlockText(b.szCurrentFileName).c_str());
    std::printf("テンポラリフォルダ: %s\n", GetBlockText(b.szTempFolder).c_str());
    // Counted in the folder itself: the block has no field for it.
    std::printf("配信待ちファイル: %zu\n", CountWaitingRecordings(b));
    std::printf("ウィンドウ: %d\n", LoadWord(b.hWinReturn));
    return 0;
}

// The length of the current or last recording, from the header of its file:
// in the temporary folder until it is delivered, then at the local
// destination (a server's copy is not looked for).
std::optional<std::int64_t> RecordingSeconds(const SettingsRecord& b) {
    const std::string name = GetBlockText(b.szCurrentFileName);
    if (name.empty()) return std::nullopt;
    std::vector<std::filesystem::path> places{std::filesystem::path(GetBlockText(b.szTempFolder)) / name};
    const std::filesystem::path local = GetBlockText(b.szLocalDestination);
    if (local.filename() == name) places.push_back(local);
    for (const auto& place : places) {
        WaveFormatRecord format{};
        std::uint32_t riffLength = 0, dataLength = 0;
        if (ReadWavHeader(place, format, riffLength, dataLength) && format.nAvgBytesPerSec > 0)
            return dataLength / format.nAvgBytesPerSec;
    }
    return std::nullopt;
}

int Status(const SettingsRecord& b, bool json) {
    // Counted in the folder itself: the block has no field for it.
    const StatusFacts facts{CountWaitingRecordings(b), RecordingSeconds(b)};
    const auto items = DescribeStatus(b, facts);
    std::fputs((json ? StatusJson(items) : StatusText(items)).c_str(), stdout);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: km7tctl status [--json|--raw] | start | stop | quit | devices\n"
                 "(km7tctl --help says more)\n");
    return 2;
}

int Help() {
    std::fputs(
        "usage: km7tctl status [--json|--raw] | start | stop | quit\n"
        "       km7tctl devices [--home DIR]\n"
        "       km7tctl --help | --version\n"
        "\n"
        "Shows the state of this user's running call recorder (QVMKM7TRecorderEx)\n"
        "and sends it the commands other programs may send.\n"
        "\n"
        "commands:\n"
        "  status     print the recorder's state in plain words (UTF-8): state,\n"
        "             mode, the current or last recording and its length, the\n"
        "             destination, recordings waiting for delivery, the adapter\n"
        "             and the last error\n"
        "  status --json  the same as one JSON object, for programs\n"
        "  status --raw   the shared block's fields as they stand\n"
        "  start      start a recording, as the record button does\n"
        "  stop       stop the recording\n"
        "  quit       end the recorder in order\n"
        "  devices    list the sound server's capture sources and sinks with their\n"
        "             descriptions and serial properties, say for each whether it is\n"
        "             taken as the adapter and why not, and show the adapter's line\n"
        "             level for 2 seconds; needs no running recorder (--home DIR: the\n"
        "             recorder's INI folder, for its AdapterDevice setting)\n"
        "  --help     print this text and end\n"
        "  --version  print the version and end\n"
        "\n"
        "files:\n"
        "  /dev/shm/Palomera\n"
        "      the recorder's shared block, read only; it exists while a recorder runs\n"
        "  $XDG_RUNTIME_DIR/QVMKM7T.sock (/tmp/km7t-<uid>/QVMKM7T.sock without it)\n"
        "      the recorder's command socket; it answers within 3 seconds\n"
        "  The recorder's INI file, log and work folder: QVMKM7TRecorderEx --help\n"
        "\n"
        "exit codes:\n"
        "  0  done: the state printed, the command accepted, the devices listed\n"
        "     (with or without an adapter); also after --help and --version\n"
        "  1  no recorder runs, it cannot be reached, it did not answer in time or\n"
        "     it refused the command; devices: the sound server cannot be asked\n"
        "  2  bad command line\n",
        stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (std::string(argv[1]) == "devices")
        return DevicesCommand(std::vector<std::string>(argv + 2, argv + argc));
    const std::string verb = argv[1];
    if (verb == "--help" || verb == "-h") return Help();
    if (verb == "--version") {
        std::printf("km7tctl %s\n", kVersion);
        return 0;
    }
    const std::string option = argc > 2 ? argv[2] : "";
    if (argc > 3 || (argc == 3 && (verb != "status" || (option != "--json" && option != "--raw"))))
        return Usage();
    std::int64_t command = 0;
    if (verb == "start")
        command = CMD_KM7T_RecStartCMD;
    else if (verb == "stop")
        command = CMD_KM7T_RecStopCMD;
    else if (verb == "quit")
        command = CMD_KM7T_StopCMD;
    else if (verb != "status")
        return Usage();

    const SettingsRecord* block = MapBlock();
    if (!block) {
        std::fprintf(stderr, "km7tctl: the recorder is not running\n");
        return 1;
    }
    if (verb == "status") return option == "--raw" ? RawStatus(*block) : Status(*block, option == "--json");

    const auto dir = UserRuntimeDir();
    if (!dir) {
        std::fprintf(stderr, "km7tctl: no private runtime folder\n");
        return 1;
    }
    const CommandRecord record{static_cast<std::uint32_t>(LoadWord(block->hWinReturn)),
                               kCommandMessage, 0, command};
    const std::int32_t answer = SendCommand(*dir / CommandChannelServer::kFileName, record);
    if (answer == kCommandAccepted) return 0;
    if (answer == -1000 - ETIMEDOUT)
        std::fprintf(stderr, "km7tctl: the recorder did not answer in time\n");
    else if (answer <= -1000)
        std::fprintf(stderr, "km7tctl: cannot reach the recorder: %s\n", std::strerror(-1000 - answer));
    else
        std::fprintf(stderr, "km7tctl: the recorder refused the command\n");
    return 1;
}
