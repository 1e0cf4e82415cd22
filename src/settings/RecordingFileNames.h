#pragma once
// The two names a recording carries. The capture engine names the capture
// file when it creates it; registration appends the remark to give the final
// name under which the recording is delivered and later found by the
// player's search, which cuts the name at its "_" characters:
//
//   capture name  TTTTT-YYYYMMDDhhmmss_YYYYMMDDhhmmss_S_E_B_STEREO_.wav
//   final name    TTTTT-YYYYMMDDhhmmss_YYYYMMDDhhmmss_S_E_B_STEREO_<remark>.wav
//
// TTTTT is the adapter tag, the time is the start time (twice: both fields
// hold the same value), S, E and B are the serial, extension and site numbers
// as decimal integers without leading zeros.
//
// Values the settings pages never produce (hand-edited INI files) are made
// safe as follows, so that a name is always one plain file name of the fixed
// shape the search expects:
//  - SerialNumber, ExtensionNumber and BaseNumber count at most their first
//    5 CP932 bytes (cut at a character boundary); the rest is ignored, for the
//    tag as well as for the numbers.
//  - The numbers are read by a leading-digits conversion: the ASCII digits at
//    the very start, 0 when the text does not start with a digit (no blanks
//    are skipped and no sign is read, so a number is never negative and
//    prints as 1 to 5 digits).
//  - In the tag, a character not allowed in a file name ("/", "\\", ":", "*",
//    "?", "\"", "<", ">", "|", control characters), the field separator "_"
//    and "." (so that the tag can never hold the ".wav" registration cuts at)
//    are each replaced by "-". The numbers are read from the tag before this
//    replacement; it never touches a digit.
//  - A tag shorter than 5 characters (an empty SerialNumber, say) is kept as
//    it is, not padded.
// All functions are pure and thread-safe; texts are UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace km7t {

// The tag used when the capture device is not an adapter.
inline constexpr std::string_view kForeignAdapterTag = "xKM7T";

// Longest SerialNumber, ExtensionNumber and BaseNumber a name takes, in CP932
// bytes.
inline constexpr std::size_t kNameNumberBytes = 5;

// The adapter tag: `serialNumber` (cut and made safe as above) when
// `deviceName` contains "KM-7T", otherwise "xKM7T".
std::string AdapterTag(std::string_view deviceName, std::string_view serialNumber);

// The integer at the start of `text` as the C library's atoi reads it:
// leading white space skipped, an optional "+" or "-", then decimal digits;
// 0 when there are none ("00012" -> 12, " +7x" -> 7, "-3" -> -3, "ab" -> 0).
// At most 18 digits are read.
long long LeadingInteger(std::string_view text);

// A name's number field: LeadingInteger of the first 5 CP932 bytes of
// `text`, and 0 for a negative value ("00012" -> 12, "xKM7T" -> 0, "12ab" ->
// 12, " 12" -> 12, "-12" -> 0).
int LeadingDigitsValue(std::string_view text);

// The capture file name for a recording started at `start` (local time).
std::string CaptureFileName(std::string_view deviceName, std::string_view serialNumber,
                            std::string_view extensionNumber, std::string_view baseNumber,
                            const LocalDateTime& start);

// The final name: `captureName` up to its first ".wav" (exact case), then
// `remark`, then ".wav". A capture name without ".wav" is taken whole
// (registration refuses such a name before it gets here). The remark fields
// of the windows already refuse characters not allowed in file names; a
// remark from a hand-edited INI file may still hold one, and it is replaced
// by "-" like in the tag, so the final name never becomes a path. "_" and "."
// stay: a remark may contain them.
std::string FinalFileName(std::string_view captureName, std::string_view remark);

// The remark a recording is registered with: the pre-registered remark
// (RecFilePreRemark) in RecMode 0, automatic start and stop; the text of the
// main window's remark field in the manual modes 1 and 2 (and any other
// value).
std::string RemarkForMode(int recMode, std::string_view preRemark, std::string_view windowRemark);

// The filter of the remark fields (the main window's and the settings'
// pre-registered remark): the text without its first character that is not
// allowed in a file name (control characters, '"', '<', '>', '|', '*', '?',
// '\\', '/', ':'); nullopt when every character passes. Double-byte
// characters pass.
std::optional<std::string> CheckFileNameChars(std::string_view text);

}  // namespace km7t
