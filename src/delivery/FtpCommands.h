#pragma once
// The command texts of the upload client and the checks their arguments pass
// before anything goes to the server. Pure functions, thread-safe.
//
// An argument is refused when it could change the meaning of the command
// line: a CR or LF would end the command early and start another one chosen
// by whoever wrote the setting or the name, so every control character (C0,
// DEL and C1) is refused, as is text that is not valid UTF-8 (what it would
// turn into on the server cannot be known). Texts that go out in CP932 (user
// name, password, folder: the server side of the recorder's installations
// reads them so) are refused when a character has no CP932 form, rather
// than sent with a "?" in its place, which would name another folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km7t::ftp {

// Longest command line sent, CR LF included. Servers limit their command
// lines (512 to 4096 bytes are usual); a longer argument is refused here
// instead of being cut by the server.
inline constexpr std::size_t kMaxCommandBytes = 1024;

enum class ArgumentCheck {
    Ok,
    Empty,             // an argument that must not be empty is
    ControlCharacter,  // CR, LF, NUL, any other C0 character, DEL or a C1 character
    InvalidUtf8,
    NotCp932,          // a character has no CP932 form
    TooLong,           // the command line would exceed kMaxCommandBytes
};
const char* ToString(ArgumentCheck check);

// Control characters and UTF-8 validity only (an empty text passes).
ArgumentCheck CheckText(std::string_view utf8);

// "VERB arg\r\n", or "VERB\r\n" for an empty `arg`. `arg` must have been
// checked.
std::string FormatCommand(std::string_view verb, std::string_view arg = {});

// The argument of `verb` as sent: `utf8` converted to CP932 (`toCp932`) or
// kept as UTF-8. Checks control characters, UTF-8, the CP932 form, the
// length of the command line and, when `allowEmpty` is false, emptiness.
ArgumentCheck PrepareArgument(std::string_view verb, std::string_view utf8, bool toCp932,
                              bool allowEmpty, std::string& out);

// The data port of a 227 reply: the first "h1,h2,h3,h4,p1,p2" group of
// decimal numbers 0..255 in the text (RFC 1123 4.1.2.6: the group is searched
// for, its surroundings vary). The address part is read only to find the
// group: the data connection always goes to the control connection's peer.
// Empty when there is no such group or the port is 0.
std::optional<std::uint16_t> ParsePasvPort(std::string_view replyText);

// The name an upload is stored under until the server has all of it: the
// final name with ".part" appended, in the same folder. It does not end in
// ".wav", so whatever collects recordings from that folder never takes an
// unfinished upload (or one an interruption left behind) for a recording;
// it has no leading ".", so a leftover stays visible to an administrator in
// any listing; and in the same folder the rename to the final name is a
// rename on the server's disk, never a copy.
std::string PartialUploadName(std::string_view finalName);

// FtpTimeOut as every FTP connection of the recorder (the uploads and the
// account check) applies it: 0 or less means the default of 10 seconds, more
// than an hour is taken as an hour.
int EffectiveTimeoutSeconds(int configured);

// True for a dotted IPv4 literal ("127.0.0.1").
bool IsIpv4Literal(std::string_view text);

// `text` with every byte outside printable ASCII replaced by "?", cut to
// `maxBytes`: server replies go into diagnostic lines so, and a reply can
// never drive the terminal that shows them.
std::string Printable(std::string_view text, std::size_t maxBytes = 200);

}  // namespace km7t::ftp
