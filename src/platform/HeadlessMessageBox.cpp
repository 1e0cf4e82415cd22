/*
 * Answers each message box at once with the default button for its type, and leaves a trace of it
 * in the log and on an error stream, with line breaks rewritten to suit each.
 */
#include "HeadlessMessageBox.h"

#include <iostream>

namespace km7t {

namespace {

// CR LF, a lone CR and a lone LF each become `with`.
std::string ReplaceLineBreaks(std::string_view text, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Skipping the LF of a CR LF pair makes it one break: "a\r\n\nb" holds two breaks, not
            // three.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

const char* AnswerName(int answer) {
    switch (answer) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "キャンセル";
        case IDYES:
            return "はい";
        case IDNO:
            return "いいえ";
        default:
            return "?";
    }
}

HeadlessMessageBox::HeadlessMessageBox(ILogSink& log) : HeadlessMessageBox(log, std::cerr) {}

HeadlessMessageBox::HeadlessMessageBox(ILogSink& log, std::ostream& err) : m_log(log), m_err(err) {}

std::string HeadlessMessageBox::LogLine(std::string_view text, int answer) {
    return "メッセージ（自動応答：" + std::string(AnswerName(answer)) + "）：" +
           ReplaceLineBreaks(text, " ");
}

int HeadlessMessageBox::MessageBox(std::string_view text, std::string_view caption, unsigned type) {
    const int answer = DefaultAnswer(type);
    // Logged before the lock is taken: m_mutex guards only m_err, where it keeps the pieces of one
    // box together when several threads show boxes.
    m_log.WriteLog(LogLine(text, answer), 0);
    std::lock_guard lock(m_mutex);
    m_err << "[" << caption << "] " << ReplaceLineBreaks(text, "\n") << " (" << AnswerName(answer)
          << ")\n";
    m_err.flush();
    return answer;
}

}  // namespace km7t
