#pragma once
// The application object: one running recorder per user (the instance lock),
// the folders and the INI path, the event loop with the main window, and the
// exit code.
namespace km7t {

class CQVMKM7TRecorderApp {
public:
    // Runs the recorder; returns the process exit code: 0 after an orderly
    // end, 1 when start-up failed (a second start among them), 2 for a bad
    // command line. --help and --version print their text and return 0.
    int Run(int argc, char** argv);
};

}  // namespace km7t
