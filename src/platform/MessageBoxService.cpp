/*
 * Works out a box's default answer from its type bits and plays the operator for tests, recording
 * each box and taking the next scripted answer for those that wait.
 */
#include "MessageBoxService.h"

namespace km7t {

int DefaultAnswer(unsigned type) {
    const unsigned def = type & kMbDefButtonMask;
    // The masks strip icon and option bits: MB_YESNO with MB_ICONQUESTION and MB_DEFBUTTON2 is
    // 0x124, which leaves 0x4 and 0x100 and so gives IDNO.
    switch (type & kMbButtonMask) {
    case MB_OKCANCEL:
        return def == MB_DEFBUTTON2 ? IDCANCEL : IDOK;
    case MB_YESNO:
        return def == MB_DEFBUTTON2 ? IDNO : IDYES;
    case MB_YESNOCANCEL:
        return def == MB_DEFBUTTON2 ? IDNO : def == MB_DEFBUTTON3 ? IDCANCEL : IDYES;
    default:
        return IDOK;
    }
}

int ScriptedMessageBox::MessageBox(std::string_view text, std::string_view caption,
                                   unsigned type) {
    // Runs before this box is recorded, so a box the action shows with ShowWithoutWaiting comes
    // earlier in the list.
    if (m_whileShown) m_whileShown();
    std::lock_guard lock(m_mutex);
    m_shown.push_back(Shown{std::string(text), std::string(caption), type});
    if (m_answers.empty()) return DefaultAnswer(type);
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedMessageBox::ShowWithoutWaiting(std::string_view text, std::string_view caption,
                                            unsigned type) {
    std::lock_guard lock(m_mutex);
    m_shown.push_back(Shown{std::string(text), std::string(caption), type, false});
}

std::vector<std::string> ScriptedMessageBox::texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_shown.size());
    for (const auto& s : m_shown) out.push_back(s.text);
    return out;
}

}  // namespace km7t
