#pragma once
// What the playback window's logic needs of the window itself (dialog 134):
// its controls by their ids and the window's own operations, and the search
// area in its upper half. The Qt dialog CKM7TPlayerDlg implements both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/RecFileName.h"

namespace km7t {

// Control ids of the playback area of dialog 134.
enum PlayerControl : int {
    IDC_PLAYER_BACK = 1,        // 戻る
    IDC_PLAYER_CHOOSE = 1023,   // ...
    IDC_PLAYER_FILE = 1026,     // path of the chosen file
    IDC_PLAYER_DEVICE = 1106,   // output combo
    IDC_PLAYER_PLAY = 1107,     // Play / Pause
    IDC_PLAYER_STOP = 1108,
    IDC_PLAYER_FF = 1109,
    IDC_PLAYER_POSITION = 1110, // position slider, 0..1000
    IDC_PLAYER_VOL_RECV = 1064,
    IDC_PLAYER_VOL_SEND = 1069,
    IDC_PLAYER_VOL_MASTER = 1070,
    IDC_PLAYER_VOL_RECV_TEXT = 1058,
    IDC_PLAYER_VOL_SEND_TEXT = 1067,
    IDC_PLAYER_VOL_MASTER_TEXT = 1068,
};

// What a slider reports, as a horizontal scroll bar does.
enum class ScrollCode {
    LineLeft,
    LineRight,
    PageLeft,
    PageRight,
    ThumbPosition,  // let go at `position`
    ThumbTrack,     // moved to `position`, still held
    EndScroll,      // the operator let go
};

class IPlayerView {
public:
    virtual ~IPlayerView() = default;
    virtual void SetText(int control, std::string_view text) = 0;
    virtual std::string Text(int control) const = 0;
    virtual void Enable(int control, bool enabled) = 0;
    virtual bool IsEnabled(int control) const = 0;
    // Sliders: the thumb's position (no notification follows).
    virtual void SetSliderValue(int control, int value) = 0;
    virtual int SliderValue(int control) const = 0;
    // The output combo (1106): adds a name at the end (false when it could
    // not), selects an entry.
    virtual bool AddDevice(std::string_view name) = 0;
    virtual void SelectDevice(int index) = 0;
    virtual int SelectedDevice() const = 0;
    // Draws the window now.
    virtual void Repaint() = 0;
    // Brings the window to the top as a topmost window.
    virtual void RaiseTopmost() = 0;
    // An open-file dialog for "Audio Files (*.wav)" starting in `folder`;
    // nullopt on cancel.
    virtual std::optional<std::string> ChooseFile(const std::string& folder) = 0;
    // Ends the modal run with `result` (1 OK, 2 cancel).
    virtual void EndDialog(int result) = 0;
};

// The search area of the same window: the criteria, the two picker pairs of
// the range, 検索実行 / 検索クリア and the result list (1078), which shows the
// rows of the window's RecordingSearch. The window turns it on and fills it
// when recordings are kept in the local folder, and turns it off otherwise.
class ISearchArea {
public:
    virtual ~ISearchArea() = default;
    virtual void EnableSearchArea(bool enabled) = 0;
    // The criteria into their fields, the range into the pickers (1082 with
    // 1085 the start, 1088 with 1090 the end).
    virtual void ShowSearchFields(const SearchFields& fields) = 0;
    // What the fields and pickers hold; the range to the minute (the time
    // pickers show hours and minutes only), its seconds 0.
    virtual SearchFields EnteredSearchFields() const = 0;
    // Around a new listing of the search's rows.
    virtual void BeginListing() = 0;
    virtual void EndListing() = 0;
    // Around a sort of the rows on a header click of `column`: `order` holds
    // the old index of the row at each new place.
    virtual void BeginSort() = 0;
    virtual void EndSort(int column, const std::vector<std::uint32_t>& order) = 0;
};

}  // namespace km7t
