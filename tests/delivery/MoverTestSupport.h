#pragma once
// Helpers of the mover tests: a scripted FTP uploader, a window on the test
// thread that collects posted messages, and recording files in temp folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PumpMessages.h"
#include "TestSupport.h"
#include "delivery/IFtpUploader.h"
#include "delivery/RecFileInfoRecord.h"
#include "platform/Messages.h"
#include "settings/WavHeader.h"

namespace km7t::test {

// What the fake uploaders did, shared between the test and the mover threads.
// `results` scripts each operation's result by name (default 0).
struct FtpScript {
    std::mutex mutex;
    std::map<std::string, int> results;
    std::vector<std::string> calls;
    std::string password;
    int ftpsMode = -1;
    std::string caFile;
    ILogSink* log = nullptr;
    const StopSignal* stop = nullptr;
    std::map<std::string, std::string> uploaded;  // remote name -> bytes

    int Call(const std::string& name) {
        std::lock_guard lock(mutex);
        calls.push_back(name);
        const auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class FakeUploader final : public IFtpUploader {
public:
    explicit FakeUploader(std::shared_ptr<FtpScript> script) : m_script(std::move(script)) {}
    int SetServerInfo(std::string_view address, std::string_view user, std::string_view password,
                      std::uint16_t port, int, int timeOut, std::string_view folder) override {
        {
            std::lock_guard lock(m_script->mutex);
            m_script->password = std::string(password);
        }
        return m_script->Call("SetServerInfo " + std::string(address) + ":" +
                              std::to_string(port) + " " + std::string(user) + " " +
                              std::to_string(timeOut) + " " + std::string(folder));
    }
    int SetFtps(int mode, std::string_view caFile) override {
        {
            std::lock_guard lock(m_script->mutex);
            m_script->ftpsMode = mode;
            m_script->caFile = std::string(caFile);
        }
        return m_script->Call("SetFtps");
    }
    void SetLog(ILogSink* log) override {
        std::lock_guard lock(m_script->mutex);
        m_script->log = log;
    }
    void SetStopSignal(const StopSignal* stop) override {
        std::lock_guard lock(m_script->mutex);
        m_script->stop = stop;
    }
    int Connect() override { return m_script->Call("Connect"); }
    int ChangeDir(std::string_view folder) override {
        const int result = m_script->Call("ChangeDir");
        std::lock_guard lock(m_script->mutex);
        m_script->calls.back() += " " + std::string(folder);
        return result;
    }
    int PutFile(const std::filesystem::path& local, std::string_view remote) override {
        const int result = m_script->Call("PutFile");
        if (result == 0) {
            std::lock_guard lock(m_script->mutex);
            m_script->uploaded[std::string(remote)] = ReadBytes(local);
        }
        return result;
    }
    int Close() override { return m_script->Call("Close"); }

private:
    std::shared_ptr<FtpScript> m_script;
};

inline FtpUploaderFactory FakeFactory(std::shared_ptr<FtpScript> script) {
    return [script] { return std::make_unique<FakeUploader>(script); };
}

// A window of the test thread that keeps every message posted to it and
// hands them to `handler` when pumped.
class TestWindow {
public:
    TestWindow()
        : m_window(CurrentThreadId(), [this](const Message& msg) -> LRESULT {
              m_received.push_back(msg);
              if (handler) handler(msg);
              return 0;
          }) {}
    HWND hwnd() const { return m_window.hwnd(); }

    // Dispatches posted messages until `done` holds (checked after each
    // message) or `limit` of real time passed; false on time-out.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0)) return false;
            Message msg;
            if (GetMessage(msg, left) == GetMessageResult::kMessage) DispatchMessage(msg);
        }
        return true;
    }
    void PumpPending() { test::PumpMessages(); }

    // The status codes received for one record, in order.
    std::vector<LPARAM> Statuses(std::uintptr_t index) const {
        std::vector<LPARAM> out;
        for (const Message& m : m_received)
            if (m.message == WM_KM7T_MOVE_STATUS && m.wParam == index) out.push_back(m.lParam);
        return out;
    }
    const std::vector<Message>& received() const { return m_received; }

    std::function<void(const Message&)> handler;

private:
    ScopedWindow m_window;
    std::vector<Message> m_received;
};

inline bool IsFinalStatus(LPARAM code) {
    return code == STAT_KM7T_MoveRecFieQuit || (code >= kMoveErrorFirst && code <= kMoveErrorLast);
}

// Names in a folder (for "nothing else was left behind").
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A recording of `size` bytes of a pattern that differs per name.
inline std::string RecordingBytes(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + name.size() * 7 + name[i % name.size()]) & 0xFF);
    return bytes;
}

// A recording as the capture engine leaves it: the recorder's header (8-bit
// mu-law, 8 kHz stereo) and `dataBytes` of frames.
inline std::string WavBytes(std::size_t dataBytes = 1600) {
    const auto header = WavHeader(WaveFormatRecord{7, 2, 8000, 16000, 2, 8, 0},
                                  static_cast<std::uint32_t>(dataBytes));
    return std::string(header.begin(), header.end()) + std::string(dataBytes, '\x7f');
}
inline void WriteRecording(const std::filesystem::path& file, std::size_t dataBytes = 1600) {
    WriteBytes(file, WavBytes(dataBytes));
}

}  // namespace km7t::test
