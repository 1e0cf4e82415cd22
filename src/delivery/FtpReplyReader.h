#pragma once
// Assembles FTP replies (RFC 959, section 4.2) from the bytes of the control
// connection, however the network cuts them:
//  - a reply is one line "xyz text" or several lines, the first "xyz-text",
//    the last beginning with the same "xyz " (or being "xyz" alone); the
//    lines between may hold anything;
//  - bytes are fed as they arrive; a partial line stays buffered until the
//    rest comes, and bytes after a complete reply stay for the next one;
//  - lines end in LF; a CR before it is dropped;
//  - a reply whose bytes exceed the limit, or one that does not start with a
//    three-digit code (first digit 1-5), is an error that stays: the control
//    connection is out of step with the server and must be closed.
// The result never depends on where the input was cut.
//
// Pure: no I/O, no clock. One reader belongs to one connection and is used
// on that connection's thread only.
#include <cstddef>
#include <string>
#include <string_view>

namespace km7t {

struct FtpReply {
    int code = 0;      // 100..599
    std::string text;  // every line without its line end, joined by '\n'

    // 1yz: a preliminary reply, another one follows.
    bool IsPreliminary() const { return code >= 100 && code < 200; }
    // The first line, for diagnostics.
    std::string_view FirstLine() const;
};

class FtpReplyReader {
public:
    // Longest reply accepted by default: a generous banner fits many times.
    static constexpr std::size_t kDefaultMaxReplyBytes = 16 * 1024;

    enum class Status {
        Complete,   // `reply` holds the next reply; its bytes were consumed
        NeedMore,   // no complete reply yet: feed more bytes
        TooLong,    // the reply exceeds the limit (stays so until Reset)
        Malformed,  // the reply does not start with a code (stays so until Reset)
    };

    explicit FtpReplyReader(std::size_t maxReplyBytes = kDefaultMaxReplyBytes);

    // Appends received bytes. Bytes fed after an error are dropped.
    void Feed(std::string_view bytes);

    // Takes the next complete reply from the buffered bytes.
    Status Next(FtpReply& reply);

    // Bytes waiting after the replies taken so far (the start of a later
    // reply, or bytes a server sent that nobody asked for).
    std::size_t Buffered() const { return m_buffer.size(); }

    // Forgets the buffered bytes and a sticky error.
    void Reset();

private:
    Status Fail(Status s);

    std::size_t m_maxReplyBytes;
    std::string m_buffer;
    Status m_error = Status::NeedMore;  // NeedMore = no error
};

const char* ToString(FtpReplyReader::Status status);

}  // namespace km7t
