#include "MainView.h"

namespace km7t {

HeadlessMainView::Control& HeadlessMainView::At(int control) {
    for (auto& [id, c] : m_controls)
        if (id == control) return c;
    m_controls.emplace_back(control, Control{});
    return m_controls.back().second;
}

const HeadlessMainView::Control* HeadlessMainView::Find(int control) const {
    for (const auto& [id, c] : m_controls)
        if (id == control) return &c;
    return nullptr;
}

void HeadlessMainView::SetText(int control, std::string_view text) { At(control).text = text; }
std::string HeadlessMainView::Text(int control) const {
    const Control* c = Find(control);
    return c ? c->text : std::string();
}
void HeadlessMainView::Enable(int control, bool enabled) { At(control).enabled = enabled; }
bool HeadlessMainView::IsEnabled(int control) const {
    const Control* c = Find(control);
    return c ? c->enabled : true;
}
void HeadlessMainView::SetIcon(int control, int iconId) { At(control).icon = iconId; }
int HeadlessMainView::Icon(int control) const {
    const Control* c = Find(control);
    return c ? c->icon : 0;
}
void HeadlessMainView::EndDialog(int result) {
    ended = true;
    endResult = result;
}

}  // namespace km7t
