// The monitor status file another program keeps, on any contents: setting
// up the file and writing a status never fail on what the file holds, the
// status is then readable from the file, and a file the recorder wrote comes
// back line for line when it is set up again.
#include "FuzzSupport.h"
#include "peripherals/CMonitorFileOpe.h"
#include "platform/Cp932.h"
#include "platform/MessageBoxService.h"

namespace {

using namespace km7t;

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The lines that carry something: an empty section ("[]") is written as
// blank lines only, which a second writing does not repeat.
std::string WithoutBlankLines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.append(text.substr(start, end - start)).append("\n");
        start = end + 2;
    }
    return out;
}

// The monitor file's pause after a message, not spent.
class NoSleep final : public ISleeper {
public:
    void Sleep(std::chrono::milliseconds) override {}
    WorkerThread::WaitResult WaitThread(WorkerThread&, std::chrono::milliseconds) override {
        return WorkerThread::WaitResult::kTimeout;
    }
};

// The file after a set-up and a status write; `boxes` counts the messages.
std::string SetUpAndWrite(const std::filesystem::path& dir, std::string_view contents,
                          std::size_t& boxes) {
    fuzz::WriteFile(dir / kMonitorFileName, contents);
    ScriptedMessageBox messages;
    NoSleep sleeper;
    CMonitorFileOpe monitor({messages, sleeper});
    MonitorConfig config;
    config.use = 1;
    config.baseNumber = "00012";
    config.extensionNumber = "201";
    config.folder = dir.string();
    const int init = monitor.InitMonitorFile(config);
    const int status = monitor.WriteMonitorStatus(kMonitorInCall);
    boxes = messages.shown().size();
    FUZZ_CHECK((init == 0 && status == 0) == (boxes == 0));
    return fuzz::ReadFile(dir / kMonitorFileName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    const auto dir = fuzz::ScratchDir();

    std::size_t boxes = 0;
    const std::string written = SetUpAndWrite(dir, contents, boxes);
    if (boxes != 0) return 0;
    // The key keeps the spelling the file gave it ("MEMO0" stays "MEMO0").
    const std::string status = "memo0 = " + Utf8ToCp932(kMonitorInCall) + "\r\n";
    FUZZ_CHECK(AsciiLower(written).find(AsciiLower(status)) != std::string::npos);

    // A second set-up from the recorder's own file changes nothing more.
    const std::string again = SetUpAndWrite(dir, written, boxes);
    FUZZ_CHECK(boxes == 0);
    FUZZ_CHECK(WithoutBlankLines(again) == WithoutBlankLines(written));
    return 0;
}
