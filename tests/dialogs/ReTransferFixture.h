#pragma once
// The re-transfer dialog in a test: real recordings in a temp folder, the
// real run's thread and mover, the virtual clock for the start timer,
// scripted message boxes, and a gate in the mover that holds an entry after
// its local copy so that a test can act between two entries.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "delivery/MoverTestSupport.h"
#include "dialogs/ReTransferDialogLogic.h"
#include "platform/VirtualTimerService.h"

namespace km7t::test {

inline constexpr const char* kA = "00123-20261214090000_20261214090000_123_201_1_STEREO_.wav";
inline constexpr const char* kB = "00123-20261214091000_20261214091000_123_201_1_STEREO_test.wav";
inline constexpr const char* kC = "00123-20261214092000_20261214092000_123_201_1_STEREO_test.wav";

// Holds each entry of the run after its local copy until the test allows it.
class MoverGate {
public:
    void Pass() {
        std::unique_lock lock(m_mutex);
        ++m_reached;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_reached <= m_allowed; });
    }
    void Allow(int entries) {
        std::lock_guard lock(m_mutex);
        m_allowed = entries;
        m_cv.notify_all();
    }
    bool WaitReached(int entries) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_reached >= entries; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_reached = 0;
    int m_allowed = 1 << 30;
};

class ReTransferFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path temp = dir / "rectmp";
    std::filesystem::path local = dir / "local";
    MemoryLogSink log;
    VirtualTimerService timers;
    ScriptedMessageBox boxes;
    FilesInUse inUse;
    std::shared_ptr<MoverGate> gate = std::make_shared<MoverGate>();
    std::vector<std::pair<bool, bool>> runChanges;
    int threadsCreated = 0;
    std::function<std::unique_ptr<WorkerThread>(WorkerThread::Procedure)> createThread =
        WorkerThread::Create;

    void SetUp() override {
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(local);
    }
    void TearDown() override { gate->Allow(1 << 30); }

    RecFileInfoRecord Template(std::int32_t saveLocation = kSaveLocal) {
        RecFileInfoRecord r;
        r.nSaveLocation = saveLocation;
        r.szLocalPath = local.string();
        r.szFtpIPAddress = "127.0.0.1";
        r.wFtpPort = 1;  // nothing listens there on loopback: refused at once
        r.szFtpFolder = "/rec/";
        r.szFtpUserName = "km7t";
        r.nFtpTimeOut = 5;
        r.pControl = &log;
        return r;
    }
    ReTransferDialogLogic::Parts Parts(RecFileInfoRecord record) {
        return ReTransferDialogLogic::Parts{
            .boxes = boxes,
            .timers = timers,
            .tempFolder = temp,
            .record = std::move(record),
            .password = "s3cret-pw",
            .filesInUse = [this] { return inUse; },
            .createThread =
                [this](WorkerThread::Procedure procedure) {
                    ++threadsCreated;
                    return createThread(std::move(procedure));
                },
            .runChanged = [this](bool running,
                                 bool delivered) { runChanges.emplace_back(running, delivered); },
            .mover = {.afterLocalCopy = [gate = gate](const RecFileInfoRecord&) { gate->Pass(); }},
        };
    }
    // Hands the posted messages to their windows until `done` holds; false
    // after 10 s of real time (the run's thread works in real time).
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Message msg;
            if (GetMessage(msg, std::chrono::milliseconds(20)) == GetMessageResult::kMessage)
                DispatchMessage(msg);
        }
        return true;
    }
    std::vector<std::string> Lines(const char* prefix, const char* what,
                                   std::vector<const char*> names) const {
        std::vector<std::string> lines;
        for (const char* name : names) {
            const bool isLocal = std::string(prefix) == "Local：";
            lines.push_back(std::string(prefix) + what +
                            (isLocal ? local.string() + "/" : std::string("/rec/")) + name);
        }
        return lines;
    }
};

}  // namespace km7t::test
