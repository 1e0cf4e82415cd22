#pragma once
// Preparing INI text for SimpleIni (the library the monitor file is read
// with).
#include <string>
#include <string_view>

namespace km7t {

// `text` without its unclosed section lines: lines whose first non-blank
// character is "[" and that hold no "]". SimpleIni means to skip such a line,
// but it then takes the rest of that line and the next key's name for a new
// section name (a name with a line end in it, which grows by a CR at every
// rewrite, and the key leaves its section). Dropping the line first gives
// the intended reading: the line is ignored and the keys below it stay in
// the section before it. Works on CP932 and UTF-8 alike: "[", "]", CR and LF
// never occur inside a multi-byte character of either.
std::string WithoutUnclosedSectionLines(std::string_view text);

}  // namespace km7t
