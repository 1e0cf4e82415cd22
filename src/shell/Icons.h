#pragma once
#include <QIcon>

namespace km7t {

// The recorder's icons by resource id (IconId in MainView.h), drawn in code
// so the program needs no image files.
QIcon RecorderIcon(int iconId);

}  // namespace km7t
