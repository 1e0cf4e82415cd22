#include "shell/CQVMKM7TRecorderApp.h"

int main(int argc, char** argv) { return km7t::CQVMKM7TRecorderApp().Run(argc, argv); }
