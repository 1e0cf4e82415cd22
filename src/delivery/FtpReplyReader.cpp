#include "FtpReplyReader.h"

namespace km7t {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "xyz" with x in 1..5: the start every reply line of RFC 959 has.
bool HasCode(std::string_view s) {
    return s.size() >= 3 && s[0] >= '1' && s[0] <= '5' && IsDigit(s[1]) && IsDigit(s[2]);
}

std::string_view StripCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string_view FtpReply::FirstLine() const {
    const std::string_view t = text;
    return t.substr(0, t.find('\n'));
}

FtpReplyReader::FtpReplyReader(std::size_t maxReplyBytes) : m_maxReplyBytes(maxReplyBytes) {}

void FtpReplyReader::Feed(std::string_view bytes) {
    if (m_error != Status::NeedMore) return;
    m_buffer.append(bytes);
}

void FtpReplyReader::Reset() {
    m_buffer.clear();
    m_error = Status::NeedMore;
}

FtpReplyReader::Status FtpReplyReader::Fail(Status s) {
    m_error = s;
    m_buffer.clear();
    return s;
}

FtpReplyReader::Status FtpReplyReader::Next(FtpReply& reply) {
    if (m_error != Status::NeedMore) return m_error;

    // The first line decides the form as soon as its first four bytes are
    // here: "xyz " (or "xyz" and the line end) is a one-line reply, "xyz-"
    // opens a multi-line one. Anything else is not a reply.
    const std::string_view buf = m_buffer;
    if (!buf.empty() && !HasCode(buf.substr(0, 3))) {
        // A partial code is judged by what is already here.
        for (std::size_t i = 0; i < buf.size() && i < 3; ++i) {
            const char c = buf[i];
            if (!IsDigit(c) || (i == 0 && (c < '1' || c > '5'))) return Fail(Status::Malformed);
        }
    }
    if (buf.size() >= 4) {
        const char sep = buf[3];
        if (sep != ' ' && sep != '-' && sep != '\r' && sep != '\n') return Fail(Status::Malformed);
    }

    const bool multiLine = buf.size() >= 4 && buf[3] == '-';
    std::size_t pos = 0;
    std::string text;
    while (true) {
        const std::size_t end = buf.find('\n', pos);
        if (end == std::string_view::npos) break;
        const std::string_view line = StripCr(buf.substr(pos, end - pos));
        if (end + 1 > m_maxReplyBytes) return Fail(Status::TooLong);
        const bool first = pos == 0;
        if (!first) text += '\n';
        text.append(line);
        pos = end + 1;
        const bool last =
            !multiLine ||
            (!first && line.substr(0, 3) == buf.substr(0, 3) &&
             (line.size() == 3 || line[3] == ' '));
        if (last) {
            reply.code = (buf[0] - '0') * 100 + (buf[1] - '0') * 10 + (buf[2] - '0');
            reply.text = std::move(text);
            m_buffer.erase(0, pos);
            return Status::Complete;
        }
    }
    if (buf.size() > m_maxReplyBytes) return Fail(Status::TooLong);
    return Status::NeedMore;
}

const char* ToString(FtpReplyReader::Status status) {
    switch (status) {
    case FtpReplyReader::Status::Complete: return "complete";
    case FtpReplyReader::Status::NeedMore: return "need more";
    case FtpReplyReader::Status::TooLong: return "reply too long";
    case FtpReplyReader::Status::Malformed: return "malformed reply";
    }
    return "?";
}

}  // namespace km7t
