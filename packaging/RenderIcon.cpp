// Build-time tool: writes the recorder's main icon (the window and tray mark,
// drawn by the program's own code) as a PNG of the given size, for the
// package's application icon.
//
//   km7t-render-icon SIZE FILE
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "shell/Icons.h"
#include "shell/MainView.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: km7t-render-icon SIZE FILE\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "km7t-render-icon: size %s is not 16-1024\n", argv[1]);
        return 2;
    }
    if (!km7t::RecorderIconImage(km7t::IDI_MAIN, size).save(argv[2], "PNG")) {
        std::fprintf(stderr, "km7t-render-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
