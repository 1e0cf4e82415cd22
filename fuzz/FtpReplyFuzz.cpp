// The FTP reply reader on any server bytes: the replies taken are the same
// however the bytes are cut (whole, byte by byte, or at the cuts the input
// chooses), every reply has a valid code, and nothing grows past the limit.
#include <vector>

#include "FuzzSupport.h"
#include "delivery/FtpReplyReader.h"

namespace {

using km7t::FtpReply;
using km7t::FtpReplyReader;

struct Outcome {
    std::vector<std::pair<int, std::string>> replies;
    FtpReplyReader::Status last = FtpReplyReader::Status::NeedMore;
    bool operator==(const Outcome&) const = default;
};

// Feeds `bytes` in pieces of the sizes `cuts` gives (cycled; 0 = the rest),
// taking every complete reply after each piece.
Outcome Read(std::string_view bytes, const std::vector<std::size_t>& cuts, std::size_t limit) {
    FtpReplyReader reader(limit);
    Outcome out;
    std::size_t k = 0;
    auto drain = [&] {
        FtpReply reply;
        for (;;) {
            const auto status = reader.Next(reply);
            if (status != FtpReplyReader::Status::Complete) {
                out.last = status;
                return;
            }
            FUZZ_CHECK(reply.code >= 100 && reply.code <= 599);
            FUZZ_CHECK(reply.text.size() <= limit);
            out.replies.emplace_back(reply.code, reply.text);
        }
    };
    while (!bytes.empty()) {
        std::size_t n = cuts.empty() ? 0 : cuts[k++ % cuts.size()];
        if (n == 0 || n > bytes.size()) n = bytes.size();
        reader.Feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
        drain();
        FUZZ_CHECK(reader.Buffered() <= limit + n);
    }
    drain();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    km7t::fuzz::Input in(data, size);
    // A small limit now and then, so that the too-long path is reached.
    const std::uint8_t l = in.Byte();
    const std::size_t limit = (l & 0x80) ? 8 + (l & 0x7F) : FtpReplyReader::kDefaultMaxReplyBytes;
    std::vector<std::size_t> cuts;
    for (std::uint8_t n = in.Byte() & 0x0F; n > 0; --n) cuts.push_back(in.Byte() & 0x1F);
    const std::string_view bytes = in.Rest();

    const Outcome whole = Read(bytes, {}, limit);
    FUZZ_CHECK(Read(bytes, {1}, limit) == whole);
    FUZZ_CHECK(Read(bytes, cuts, limit) == whole);
    return 0;
}
