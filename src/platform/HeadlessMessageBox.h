#pragma once
// The message-box service of a run without a display: nobody can answer, so
// every box answers its default button at once (DefaultAnswer). Its text goes
// to the log, on one line with the answer given, and to stderr as shown.
// Thread-safe.
#include <iosfwd>
#include <mutex>
#include <string>

#include "platform/LogSink.h"
#include "platform/MessageBoxService.h"

namespace km7t {

class HeadlessMessageBox final : public IMessageBoxService {
public:
    // `log` and `err` must outlive the object.
    explicit HeadlessMessageBox(ILogSink& log);
    HeadlessMessageBox(ILogSink& log, std::ostream& err);

    int MessageBox(std::string_view text, std::string_view caption, unsigned type) override;
    // The same as a box: nothing here ever waits.
    void ShowWithoutWaiting(std::string_view text, std::string_view caption,
                            unsigned type) override {
        MessageBox(text, caption, type);
    }

    // The log line of a box: its text with line breaks turned into blanks, so
    // the log keeps one line per event, and the answer given.
    static std::string LogLine(std::string_view text, int answer);

private:
    ILogSink& m_log;
    std::ostream& m_err;
    std::mutex m_mutex;
};

// The Japanese caption of the button behind an answer ("OK", "はい", ...).
const char* AnswerName(int answer);

}  // namespace km7t
