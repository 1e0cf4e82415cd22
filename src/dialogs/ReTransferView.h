#pragma once
// What the re-transfer dialog's logic needs of the window itself (dialog
// 153, "再転送"): its controls by their ids. The Qt dialog
// CKM7TReTransferFileDlg implements it.
#include <string_view>

namespace km7t {

constexpr int IDD_RETRANSFER = 153;

enum ReTransferControl : int {
    IDC_RETRANSFER_OK = 1,
    IDC_RETRANSFER_CANCEL = 2,
    IDC_RETRANSFER_STATUS = 1115,  // the run's state, under "再転送処理状況"
    IDC_RETRANSFER_LIST = 1117,    // one line per status of an entry, under "詳細"
};

class ReTransferView {
public:
    virtual ~ReTransferView() = default;
    // The status text (1115).
    virtual void SetStatus(std::string_view text) = 0;
    // Appends a line at the end of the list (1117).
    virtual void AddLine(std::string_view line) = 0;
    virtual void Enable(int control, bool enabled) = 0;
    // Ends the modal run with `result`.
    virtual void EndDialog(int result) = 0;
};

}  // namespace km7t
