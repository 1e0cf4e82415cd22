#include "ProgramHelp.h"

#include "km7t/Version.h"

namespace km7t {

std::string VersionText() {
    return std::string("QVMKM7TRecorderEx ") + kVersion + "\n";
}

std::string HelpText(const FolderPaths& paths) {
    std::string text =
        "usage: QVMKM7TRecorderEx [--headless] [--home DIR] [--work DIR]\n"
        "       QVMKM7TRecorderEx --help | --version\n"
        "\n"
        "Records every call on the line of a KM-7T USB telephone recording adapter\n"
        "as a WAV file and delivers it to a folder or an FTP server. One recorder\n"
        "runs per user; km7tctl shows its state and sends it commands.\n"
        "\n"
        "options:\n"
        "  --headless     run without any window; message boxes go to standard error\n"
        "                 and the log (also chosen when there is no display)\n"
        "  --home DIR     keep the INI file and the log folder in DIR\n"
        "  --work DIR     use DIR as the work folder\n"
        "  --help         print this text and end\n"
        "  --version      print the version and end\n"
        "\n"
        "files (the defaults):\n"
        "  QVMKM7TRecorderEx.ini and log/\n"
        "      beside the program when its folder is writable, otherwise the INI\n"
        "      file in $XDG_CONFIG_HOME/km7t (~/.config/km7t) and log/ in\n"
        "      $XDG_STATE_HOME/km7t (~/.local/state/km7t); log/KM7T-YYYYMMDD.log is\n"
        "      the daily log (CP932)\n"
        "  ~/KM7T\n"
        "      the work folder: rectmp/ holds captures and recordings waiting for\n"
        "      delivery, monitor/ the monitor status file\n"
        "  $XDG_CONFIG_HOME/km7t/protect.key\n"
        "      the key that protects the FTP password in the INI file\n"
        "  /dev/shm/Palomera\n"
        "      the shared block other programs read, removed at the end\n"
        "  $XDG_RUNTIME_DIR/QVMKM7T.lock, QVMKM7T.sock\n"
        "      the single-instance lock and the command socket\n"
        "      (/tmp/km7t-<uid> without $XDG_RUNTIME_DIR)\n"
        "\n"
        "files of this run:\n";
    text += "  INI file     " + paths.iniFile.string() + "\n";
    text += "  log folder   " + paths.logDir.string() + "\n";
    text += "  work folder  " + paths.workDir.string() + "\n";
    text +=
        "\n"
        "environment:\n"
        "  KM7T_HOME=DIR  as --home (the option wins)\n"
        "  KM7T_WORK=DIR  as --work (the option wins)\n"
        "\n"
        "exit codes:\n"
        "  0  orderly end: a confirmed close, SIGTERM or SIGINT, km7tctl quit;\n"
        "     also after --help and --version\n"
        "  1  start-up failed (a recorder already runs, the log, the INI file, the\n"
        "     folders or the adapter), or a device fault ended the recorder\n"
        "  2  bad command line\n"
        "  3  the adapter was removed (a supervisor may start the recorder again\n"
        "     once the adapter is back)\n";
    return text;
}

}  // namespace km7t
