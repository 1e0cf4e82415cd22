#pragma once
// The message-box service: every question or warning the recorder puts to the
// operator goes through it. The program shows Qt dialogs; tests answer from a
// script and read back every text that was shown.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace km7t {

// The caption of every message box the recorder shows.
inline constexpr const char* kCaption = "QVMKM7TRecorderEx";

// Button sets, icons and options, with the values of the Windows MessageBox
// flags so texts and call sites read the same on every platform.
enum MessageBoxType : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,  // also the warning icon
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TOPMOST = 0x40000,
};
constexpr unsigned kMbButtonMask = 0xF;
constexpr unsigned kMbIconMask = 0xF0;
constexpr unsigned kMbDefButtonMask = 0xF00;

enum MessageBoxAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// The answer a box of `type` gives when the operator just presses Enter.
int DefaultAnswer(unsigned type);

class IMessageBoxService {
public:
    virtual ~IMessageBoxService() = default;
    // Shows `text` (UTF-8) and returns the button pressed (IDOK, IDYES, ...).
    virtual int MessageBox(std::string_view text, std::string_view caption, unsigned type) = 0;
    // Shows `text` without waiting for an answer and returns at once; from
    // any thread. A worker thread reports this way: it must never wait for
    // the UI thread, which may itself be waiting for the worker.
    virtual void ShowWithoutWaiting(std::string_view text, std::string_view caption,
                                    unsigned type) = 0;
};

// Test answerer: records every box and answers from a script, first in first
// out; with the script used up it answers the box's default button.
// Thread-safe.
class ScriptedMessageBox final : public IMessageBoxService {
public:
    struct Shown {
        std::string text;
        std::string caption;
        unsigned type;
        bool waited = true;  // false: shown without waiting
    };

    void Script(int answer) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(answer);
    }
    // Runs while a waiting box is up (outside the lock), as whatever a real
    // box's own event loop handles meanwhile.
    void WhileShown(std::function<void()> action) { m_whileShown = std::move(action); }
    int MessageBox(std::string_view text, std::string_view caption, unsigned type) override;
    // Recorded like any box (flagged), answering nothing and taking no
    // scripted answer.
    void ShowWithoutWaiting(std::string_view text, std::string_view caption,
                            unsigned type) override;

    std::vector<Shown> shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    std::vector<std::string> texts() const;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Shown> m_shown;
    std::function<void()> m_whileShown;
};

}  // namespace km7t
