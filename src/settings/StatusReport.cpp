/*
 * Turns the shared block into a status report in two steps. DescribeStatus reads the block and the
 * caller's facts into an ordered list of items, and StatusText or StatusJson then formats that
 * list without touching the block again. An item carries either a text or a number, and an empty
 * label keeps it out of the plain text while the JSON still shows it.
 */
#include "settings/StatusReport.h"

#include <cstdio>

#include "settings/SettingValues.h"

namespace km7t {

namespace {

// Used for labelled items, so that a heading is not followed by nothing.
std::string OrDash(std::string text) { return text.empty() ? "-" : text; }

std::string ModeName(std::int32_t mode) {
    // The range is checked before the cast, since a negative mode would become a huge index. With
    // three names, 0 to 2 are named and 3 gives "不明 (3)".
    if (mode < 0 || mode >= static_cast<std::int32_t>(kRecModeNames.size()))
        return "不明 (" + std::to_string(mode) + ")";
    return kRecModeNames[static_cast<std::size_t>(mode)];
}

std::string Destination(const SettingsRecord& b) {
    if (LoadWord(b.SaveLocation) != 1) return "ローカル " + OrDash(GetBlockText(b.RecFileLocalPcFolder));
    std::string text = "FTP " + OrDash(GetBlockText(b.FtpIPAddress)) + ":" + std::to_string(b.FtpPort);
    const std::string folder = GetBlockText(b.FtpFolder);
    text += " " + (folder.empty() ? std::string("/") : folder);
    const std::string user = GetBlockText(b.FtpUserName);
    if (!user.empty()) text += " (ユーザー " + user + ")";
    return text;
}

// The opening result ChDeviceOpen leaves in nDeviceErrorCode, in words.
std::string OpeningError(std::int32_t code) {
    const char* what = nullptr;
    switch (code) {
    case -3: what = "アダプタの音量を読めませんでした"; break;
    case -4: what = "回線を電話機側に切り替えられませんでした"; break;
    case -5: what = "取り外しの監視を開始できませんでした"; break;
    case -6: what = "音声検知を開始できませんでした"; break;
    // Every other code shares this general wording; the number added below still tells them apart.
    default: what = "アダプタを開けませんでした"; break;
    }
    return std::string(what) + "（コード " + std::to_string(code) + "）";
}

// The opening code and the error flag are independent, so both may appear. Code -4 with flag 1
// gives the -4 text, then "、", then "デバイス異常（フラグ 1）"; when both are 0 the result is "なし".
std::string LastError(const SettingsRecord& b) {
    const std::int32_t code = LoadWord(b.nDeviceErrorCode);
    const std::int32_t flag = LoadWord(b.nDeviceErrorFlag);
    std::string text;
    if (code != 0) text = OpeningError(code);
    if (flag != 0) {
        if (!text.empty()) text += "、";
        text += "デバイス異常（フラグ " + std::to_string(flag) + "）";
    }
    return text.empty() ? "なし" : text;
}

}  // namespace

// Only the recording state word is consulted, not nOperatorState: a paused recording keeps the
// word at 2 and reads 録音中, and one awaiting registration reads 待機中.
std::string StateWords(const SettingsRecord& b) {
    const std::int32_t word = LoadWord(b.nRecordingState);
    switch (word) {
    case 0: return "待機中";
    case 1: return "録音開始中";
    case 2: return "録音中";
    case 3: return "録音停止中";
    default: return "不明 (" + std::to_string(word) + ")";
    }
}

// Hours are not wrapped into days and have no leading zero: 3599 gives "59:59", 3661 gives
// "1:01:01" and 360000 gives "100:00:00".
std::string FormatElapsed(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

std::vector<StatusItem> DescribeStatus(const SettingsRecord& b, const StatusFacts& facts) {
    // Read once, so that the mode number and the mode name in one report agree.
    const std::int32_t mode = LoadWord(b.RecMode);
    const bool ftp = LoadWord(b.SaveLocation) == 1;
    std::vector<StatusItem> items = {
        {"state", "状態", StateWords(b), std::nullopt},
        {"state_word", "", "", LoadWord(b.nRecordingState)},
        {"mode", "", "", mode},
        {"mode_name", "録音モード", ModeName(mode), std::nullopt},
        {"recording", "録音ファイル", OrDash(GetBlockText(b.szCurrentFileName)), std::nullopt},
    };
    // Without a known length the labelled item stays as "-", but the recording_seconds key is left
    // out altogether, so a JSON reader must accept its absence.
    if (facts.recordingSeconds) {
        items.push_back({"recording_length", "録音時間", FormatElapsed(*facts.recordingSeconds),
                         std::nullopt});
        items.push_back({"recording_seconds", "", "", *facts.recordingSeconds});
    } else {
        items.push_back({"recording_length", "録音時間", "-", std::nullopt});
    }
    items.push_back({"destination", "保存先", Destination(b), std::nullopt});
    items.push_back({"destination_kind", "", ftp ? "ftp" : "local", std::nullopt});
    // These items give programs the separate parts of the destination. Their texts are passed on
    // as they are, so an empty field stays empty instead of becoming "-".
    if (ftp) {
        items.push_back({"ftp_server", "", GetBlockText(b.FtpIPAddress), std::nullopt});
        items.push_back({"ftp_port", "", "", b.FtpPort});
        items.push_back({"ftp_folder", "", GetBlockText(b.FtpFolder), std::nullopt});
        items.push_back({"ftp_user", "", GetBlockText(b.FtpUserName), std::nullopt});
    } else {
        items.push_back({"local_folder", "", GetBlockText(b.RecFileLocalPcFolder), std::nullopt});
    }
    items.push_back({"waiting_files", "配信待ちファイル", "",
                     static_cast<std::int64_t>(facts.waitingRecordings)});
    items.push_back({"adapter", "アダプタ", OrDash(GetBlockText(b.DeviceName)), std::nullopt});
    items.push_back({"serial", "シリアル番号", OrDash(GetBlockText(b.SerialNumber)), std::nullopt});
    items.push_back({"error", "最後のエラー", LastError(b), std::nullopt});
    items.push_back({"error_code", "", "", LoadWord(b.nDeviceErrorCode)});
    items.push_back({"error_flag", "", "", LoadWord(b.nDeviceErrorFlag)});
    // Read through the locking function rather than GetBlockText, because more than one thread
    // writes this text.
    items.push_back({"device_status", "デバイス状態", OrDash(GetDeviceStatus(b)), std::nullopt});
    return items;
}

namespace {

// One line per fact: a line break inside a text (some device messages have
// one) becomes a space.
std::string OneLine(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The '\r' of a "\r\n" pair is dropped and its '\n' becomes the space, so "a\r\nb" gives
        // "a b" with a single space. A lone '\r' or '\n' becomes a space too.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return out;
}

}  // namespace

std::string StatusText(const std::vector<StatusItem>& items) {
    std::string out;
    for (const StatusItem& item : items) {
        // An item without a label is for programs only.
        if (item.label.empty()) continue;
        out += item.label + ": " +
               (item.number ? std::to_string(*item.number) : OneLine(item.text)) + "\n";
    }
    return out;
}

// Escapes quotes, backslashes and control characters. Bytes from 0x80 up pass through unchanged,
// so the result is valid UTF-8 only if the input is.
std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where char is signed: the bytes of Japanese characters would be
            // negative there, compare below 0x20 and be escaped one by one.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string StatusJson(const std::vector<StatusItem>& items) {
    std::string out = "{";
    for (const StatusItem& item : items) {
        // Beyond the opening brace, any content means an item came before, so a comma is due. An
        // empty list gives "{}".
        if (out.size() > 1) out += ",";
        // A number takes precedence over the text and is written without quotes. Keys are not
        // checked for duplicates, so DescribeStatus has to keep them distinct.
        out += JsonString(item.key) + ":" +
               (item.number ? std::to_string(*item.number) : JsonString(item.text));
    }
    return out + "}\n";
}

}  // namespace km7t
