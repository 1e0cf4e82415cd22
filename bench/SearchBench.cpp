// The player's recording search on a large recordings folder; run through
// bench/search, which times it beside find and sort on the same folder.
//
//   bench_search make DIR [recordings] [others]
//       fills DIR with empty files: recordings named as the recorder names
//       them (varied adapters, times, numbers and remarks) and other files
//   bench_search search DIR TERM
//       one search with TERM as the serial-number criterion (the folder is
//       asked for "*TERM*") and the first click on 録音日時; prints the rows and
//       the time of the listing and of the sort
//   bench_search model DIR
//       every recording of DIR into the result list's model, shown in a
//       QTableView (offscreen): the time of the listing, of the model and of
//       the view's first paint
//   bench_search window DIR
//       the playback window opened on DIR as its recordings folder (a stand-in
//       media player and outputs, offscreen): the time from its creation to
//       its first paint with every recording listed
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fakes/FakeAudioEndpoints.h"
#include "fakes/FakeMediaPlayer.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/VirtualTime.h"
#include "player/CKM7TPlayerDlg.h"
#include "player/RecFileListModel.h"
#include "player/RecordingSearch.h"
#include "settings/RecordingFileNames.h"

namespace {

using namespace km7t;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool Touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int Make(const std::string& dir, int recordings, int others) {
    std::mt19937 rng(7);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> serials = {"00012", "00123", "K7T01", "00401", "12345", "00007"};
    const std::vector<std::string> remarks = {
        "", "", "", "受付", "山田様_折返し", "melody", "クレーム対応", "ﾃｽﾄ", "order_2024",
        "営業部 佐藤", "a"};
    std::set<std::string> names;
    // Three years of calls, a few seconds to a few hours apart.
    TimePoint t = FromLocal(2024, 1, 1, 8, 0, 0);
    while (static_cast<int>(names.size()) < recordings) {
        t += std::chrono::seconds(1 + pick(3600 * 4));
        const LocalDateTime start = ToLocalDateTime(t);
        const std::string device = pick(20) == 0 ? "USB Audio" : "Mic (KM-7T_00123)";
        const std::string capture =
            CaptureFileName(device, serials[static_cast<std::size_t>(pick(6))],
                            std::to_string(pick(99999) + 1), std::to_string(pick(1000)), start);
        std::string remark = remarks[static_cast<std::size_t>(pick(11))];
        if (!remark.empty() && pick(2) == 0) remark += std::to_string(pick(1000));
        names.insert(FinalFileName(capture, remark));
    }
    for (const std::string& name : names)
        if (!Touch(dir + "/" + name)) return 1;
    for (int i = 0; i < others; ++i) {
        const std::string name = i % 3 == 0   ? "notes-" + std::to_string(i) + ".txt"
                                 : i % 3 == 1 ? "call-" + std::to_string(i) + ".wav"
                                              : *std::next(names.begin(), i) + ".part";
        if (!Touch(dir + "/" + name)) return 1;
    }
    std::printf("made %zu recordings and %d other files in %s\n", names.size(), others,
                dir.c_str());
    return 0;
}

int Search(const std::string& dir, const std::string& term) {
    SystemClock clock;
    RecordingSearch search(clock, dir);
    // 検索実行 with the term as the serial-number criterion over every date, then
    // the first click on 録音日時.
    SearchFields entered;
    entered.serialNumber = term;
    entered.start = {2000, 1, 1, 0, 0, 0, 0};
    entered.end = {2099, 12, 31, 23, 59, 0, 0};
    const auto t0 = Clock::now();
    search.RunSearch(entered);
    const double list = MsSince(t0);
    const auto t1 = Clock::now();
    search.SortRecFileList(kRecordedAtColumn);
    const double sort = MsSince(t1);
    std::printf("rows %zu list %.1f ms sort %.1f ms\n", search.Rows().size(), list, sort);
    return 0;
}

int Model(int argc, char** argv, const std::string& dir) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SystemClock clock;
    RecordingSearch search(clock, dir);
    const auto t0 = Clock::now();
    search.InitSearch();
    const double list = MsSince(t0);

    QTableView view;
    view.resize(800, 400);
    const auto t1 = Clock::now();
    RecFileListModel model(search);
    AttachRecFileList(view, model);
    const double build = MsSince(t1);
    const auto t2 = Clock::now();
    view.show();
    QApplication::processEvents();
    view.repaint();
    const double paint = MsSince(t2);
    const auto t3 = Clock::now();
    model.SortRecFileList(kFileNameColumn);
    view.repaint();
    const double sort = MsSince(t3);
    const auto t4 = Clock::now();
    model.ClearSearch();
    view.repaint();
    const double clear = MsSince(t4);
    std::printf("model rows %d: listing %.1f ms, model and view %.1f ms, first paint %.1f ms, "
                "sort by name and repaint %.1f ms, 検索クリア and repaint %.1f ms\n",
                model.rowCount(), list, build, paint, sort, clear);
    return 0;
}

// The window's control object and indicators, which the opening only logs to
// and switches the line of.
class QuietControl final : public IPlayerControl {
public:
    void WriteLog(std::string_view, std::int32_t) override {}
    int SwitchRecvLine(int) override { return 0; }
    void SaveSettings(SettingValues&) override {}
};

class QuietIndicators final : public IPlayerIndicators {
public:
    void BlinkBusylight(int) override {}
    void StopBusylight() override {}
    void WriteMonitorStatus(std::string_view) override {}
};

int Window(int argc, char** argv, const std::string& dir) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SystemClock clock;
    VirtualTime time;
    ScriptedMessageBox boxes;
    test::FakeMediaPlayer player;
    test::TableAudioEndpoints endpoints;
    endpoints.sinks = {{"km7t_speaker", "Speaker (KM-7T_00123)", {}}};
    endpoints.defaultSink = "km7t_speaker";
    QuietControl control;
    QuietIndicators indicators;
    SettingValues settings;
    settings.RecFileLocalPcFolder = dir;
    const auto t0 = Clock::now();
    CKM7TPlayerDlg window(CKM7TPlayerDlg::Services{player, time.timers, boxes, endpoints, control,
                                                   indicators, settings, clock});
    window.Open();
    const double opened = MsSince(t0);
    QApplication::processEvents();
    window.repaint();
    const double painted = MsSince(t0);
    auto* list = qobject_cast<QTableView*>(window.Control(1078));
    std::printf("window rows %d: created and opened %.1f ms, first paint at %.1f ms\n",
                list->model()->rowCount(), opened, painted);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "make")
        return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 100000,
                    argc > 4 ? std::atoi(argv[4]) : 1000);
    if (argc >= 4 && std::string(argv[1]) == "search") return Search(argv[2], argv[3]);
    if (argc >= 3 && std::string(argv[1]) == "model") return Model(argc, argv, argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "window") return Window(argc, argv, argv[2]);
    std::fprintf(stderr,
                 "usage: bench_search make DIR [recordings] [others] | search DIR TERM | "
                 "model DIR | window DIR\n");
    return 2;
}
