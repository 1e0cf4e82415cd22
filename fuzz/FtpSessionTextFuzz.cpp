// The FTP session's reading of server text on any bytes: the folder of a
// 257 reply and the shown form of a listed name. A folder read from a reply
// is never empty and, quoted again as a server quotes it, reads back the
// same; a shown name is valid UTF-8; a folder's URL path encodes every byte.
#include <string>

#include "FuzzSupport.h"
#include "delivery/FtpCommands.h"
#include "delivery/FtpSessionText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace km7t::ftp;

    if (const auto folder = ParsePwdReply(bytes)) {
        FUZZ_CHECK(!folder->empty());
        FUZZ_CHECK(ParsePwdReply(bytes) == folder);
        std::string quoted = "257 \"";
        for (const char c : *folder) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\" is the current directory.";
        FUZZ_CHECK(ParsePwdReply(quoted) == folder);
    }

    const std::string shown = NameToUtf8(bytes);
    FUZZ_CHECK(CheckText(shown) != ArgumentCheck::InvalidUtf8);
    FUZZ_CHECK(NameToUtf8(bytes) == shown);

    const std::string path = FolderUrlPath(bytes);
    FUZZ_CHECK(path.size() == bytes.size() * 3 + 1 && path.back() == '/');
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const char c = path[i];
        FUZZ_CHECK(i % 3 == 0 ? c == '%' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    return 0;
}
