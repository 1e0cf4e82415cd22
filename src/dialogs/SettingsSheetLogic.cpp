#include "dialogs/SettingsSheetLogic.h"

#include <utility>

#include "platform/MessageBoxService.h"

namespace km7t {

SettingsSheetLogic::SettingsSheetLogic(SettingsSheetView& view, std::vector<ISettingsPage*> pages)
    : m_view(view), m_pages(std::move(pages)), m_shown(m_pages.size(), false) {}

void SettingsSheetLogic::OnPageShown(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_pages.size() || m_result != 0) return;
    if (m_shown[static_cast<std::size_t>(index)]) return;
    m_shown[static_cast<std::size_t>(index)] = true;
    m_pages[static_cast<std::size_t>(index)]->OnInitDialog();
}

bool SettingsSheetLogic::PageShown(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_shown.size() &&
           m_shown[static_cast<std::size_t>(index)];
}

void SettingsSheetLogic::OnOK() {
    // A page's test (recording, playback) locks OK; the button press that
    // may still be queued does nothing then.
    if (m_result != 0 || !OkEnabled()) return;
    m_result = IDOK;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_shown[i]) m_pages[i]->OnOK();
    }
    m_view.EndDialog(IDOK);
}

void SettingsSheetLogic::OnCancel() {
    if (m_result != 0 || !CancelEnabled()) return;
    m_result = IDCANCEL;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_shown[i]) m_pages[i]->OnCancel();
    }
    m_view.EndDialog(IDCANCEL);
}

}  // namespace km7t
