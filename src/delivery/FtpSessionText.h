#pragma once
// The texts of the FTP session check (CKM7TFtpClient): the URL path of a
// server folder, the joining of folders, the folder in a PWD reply and the
// shown form of a listed name. Pure functions, thread-safe.
#include <optional>
#include <string>
#include <string_view>

namespace km7t::ftp {

// The URL path (after "ftp://host:port/") that makes curl send one
// "CWD <folder>" with `folder` byte for byte: every byte percent-encoded,
// the separators too, then the final "/" that marks a folder. `folder` is an
// absolute path in the server's bytes. Appending "*" to the result lists the
// folder with curl's wildcard matching.
std::string FolderUrlPath(std::string_view folder);

// `folder` when it is absolute (starts with "/"), else `folder` below
// `current`; an empty `folder` is `current`.
std::string JoinFolder(std::string_view current, std::string_view folder);

// A file on the server as status texts and log lines show it: `folder`,
// one "/", `name`; a folder that ends in "/" (the root "/") gives no second
// one. For texts only: commands take the folder as it is set.
std::string ShownFtpPath(std::string_view folder, std::string_view name);

// The folder of a 257 reply line ("257 \"/a \"\"b\"\"\" is current"): the
// text between the first quote and the next single one, a doubled quote
// standing for one. Empty when the line is no 257 reply with a quoted folder.
std::optional<std::string> ParsePwdReply(std::string_view line);

// Whether raw server bytes hold a C0 control character or DEL; such a name
// or folder never goes into a command line.
bool HasControlByte(std::string_view bytes);

// A listed name as shown: the bytes themselves when they are valid UTF-8 (a
// server that speaks UTF-8), else the bytes read as CP932.
std::string NameToUtf8(std::string_view raw);

}  // namespace km7t::ftp
