#pragma once
#include <QIcon>
#include <QImage>

namespace km7t {

// The recorder's icons by resource id (IconId in MainView.h), drawn in code
// so the program needs no image files.
QIcon RecorderIcon(int iconId);

// The size the icons are drawn for.
inline constexpr int kIconSize = 32;

// The same drawing scaled to size x size pixels: the package's application
// icon is IDI_MAIN drawn large. Needs no application object.
QImage RecorderIconImage(int iconId, int size);

}  // namespace km7t
