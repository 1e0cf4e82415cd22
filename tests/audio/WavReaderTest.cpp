/*
 * Builds WAV images in memory, writes them to a temporary directory and checks what OpenWavFile
 * makes of them: return code, status texts, message boxes, data range and whether the mapping
 * stays open. A table supplies the images, most of them the default file with a part or two
 * changed, and one loop runs the same checks over the table. A second test covers paths that fail
 * before a header can be read: a missing file, a FIFO and a directory.
 */
#include "audio/WavReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace km7t {
namespace {

// Low byte first, so 0x1234 gives 34 12. The braces build the string from two chars rather than
// from a C string, so zero bytes are kept: Le16(0) is two bytes long.
std::string Le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(static_cast<std::uint16_t>(v)) + Le16(v >> 16); }

// The parts of a WAV file a case changes; the defaults make a file with a
// 16-byte PCM format body (8 kHz, stereo, 16 bits) and 8 bytes of sound.
struct Wav {
    std::string riff = "RIFF";
    std::optional<std::uint32_t> riffLength;  // default: the file's size - 8
    std::string form = "WAVE";
    std::string fmt = "fmt ";
    // Only the number written to the file. The body stays 16 bytes, so a case that sets 18 must
    // also put the two extra bytes in afterFormat.
    std::uint32_t fmtLength = 16;
    std::uint16_t tag = 1;
    std::string afterFormat;  // bytes between the 16-byte body and the data chunk
    std::string dataId = "data";
    std::optional<std::uint32_t> datalen;  // default: the sound's size
    std::string sound = "ABCDEFGH";

    // With the defaults the data id is at 36, its length at 40 and the sound at 44 to 52; bytes in
    // afterFormat move all three. An overridden length changes just the number, never the bytes
    // that follow, which is how a case makes a header lie about its file.
    std::string Bytes() const {
        std::string body = form + fmt + Le32(fmtLength) + Le16(tag) + Le16(2) + Le32(8000) +
                           Le32(32000) + Le16(4) + Le16(16) + afterFormat + dataId +
                           Le32(datalen.value_or(static_cast<std::uint32_t>(sound.size()))) +
                           sound;
        return riff + Le32(riffLength.value_or(static_cast<std::uint32_t>(body.size()))) + body;
    }
};

const std::string kNotPcmBox =
    ":WAVEファイルのデータがPCMではありません。\nPCM 形式のファイルを選択してください";

struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    int rc;
    // Empty means the last text is not compared; the rc -7 cases use that.
    std::string status;                // the last status text
    std::size_t dataStart = 0;         // for rc 0
    std::size_t dataEnd = 0;
    // The length as the header states it, which can exceed dataEnd - dataStart: the clipped case
    // has 1000 here but a range of 44 to 52.
    std::uint32_t datalen = 0;
};

std::vector<Case> Cases() {
    const std::string recorder = [] {
        Wav w;
        w.fmtLength = 18;
        w.afterFormat = Le16(0);  // the recorder's 18-byte format chunk
        return w.Bytes();
    }();
    const std::string ok8 = "::WAVEファイルヘダー読み込みました。datalen=8";
    // Offsets follow from the 36 bytes before afterFormat. A fact chunk takes 12, so data starts
    // at 36 + 12 + 8 = 56. The search covers offsets 36 to 135: 99 filler bytes put the id at 135,
    // the last one tried, and 100 put it at 136, giving -7. In the 4 GB case an id does stand at
    // 44, yet -7 is expected because the claimed length must be honoured; 36 + 8 + 0xFFFFFFF0
    // would wrap to 28 in 32 bits, back inside the file.
    std::vector<Case> cases = {
        {"recorder file, 18-byte format", recorder, 0, ok8, 46, 54, 8},
        {"16-byte format", Wav{}.Bytes(), 0, ok8, 44, 52, 8},
        {"lower-case wave and fmt", [] { Wav w; w.form = "wave"; return w.Bytes(); }(), 0, ok8,
         44, 52, 8},
        {"upper-case FMT and DATA",
         [] { Wav w; w.fmt = "FMT "; w.dataId = "DATA"; return w.Bytes(); }(), 0, ok8, 44, 52, 8},
        {"fact chunk skipped",
         [] { Wav w; w.afterFormat = "fact" + Le32(4) + Le32(16000); return w.Bytes(); }(), 0,
         ok8, 56, 64, 8},
        {"data length beyond the file: clipped to its end",
         [] { Wav w; w.datalen = 1000; return w.Bytes(); }(), 0,
         "::WAVEファイルヘダー読み込みました。datalen=1000", 44, 52, 1000},
        {"data found at the last of 100 positions",
         [] { Wav w; w.afterFormat = std::string(99, 'x'); return w.Bytes(); }(), 0, ok8, 143,
         151, 8},
        {"riff in lower case", [] { Wav w; w.riff = "riff"; return w.Bytes(); }(), -2,
         "::WAVEファイルがRIFF形式ではありません。"},
        {"three bytes", std::string("RIF"), -2, "::WAVEファイルがRIFF形式ではありません。"},
        {"RIFF length of 40", [] { Wav w; w.riffLength = 40; return w.Bytes(); }(), -3,
         "::WAVEファイルではありません。"},
        {"header cut at 30 bytes", Wav{}.Bytes().substr(0, 30), -3,
         "::WAVEファイルではありません。"},
        {"header cut at 43 bytes", Wav{}.Bytes().substr(0, 43), -3,
         "::WAVEファイルではありません。"},
        {"form AVI", [] { Wav w; w.form = "AVI "; return w.Bytes(); }(), -4,
         "::WAVEファイルがWAVE形式ではありません。"},
        {"no format chunk", [] { Wav w; w.fmt = "LIST"; return w.Bytes(); }(), -5,
         "::WAVEファイルがFMT形式ではありません。"},
        {"mu-law, as the recorder writes it",
         [] { Wav w; w.tag = 7; w.fmtLength = 18; w.afterFormat = Le16(0); return w.Bytes(); }(),
         -6, "::WAVEファイルのデータがPCMではありません。（暫定）"},
        {"data beyond 100 positions",
         [] { Wav w; w.afterFormat = std::string(100, 'x'); return w.Bytes(); }(), -7, ""},
        {"data search runs off the end", Wav{}.Bytes().substr(0, 36) + std::string(40, 'x'), -7,
         ""},
        {"data id with no room for its length",
         Wav{}.Bytes().substr(0, 36) + "xxxxxdata12", -7, ""},
        {"fact chunk claiming 4 GB",
         [] { Wav w; w.afterFormat = "fact" + Le32(0xFFFFFFF0u); return w.Bytes(); }(), -7, ""},
        {"empty file", std::string(), -1, "::WAVE ファイルのメモリーマップに失敗しました。。"},
    };
    return cases;
}

// The rc decides which checks apply. A failed ASSERT leaves the whole test, so later cases do not
// run; SCOPED_TRACE names the case that stopped it.
TEST(OpenWavFile, HeaderTestsInTheirOrderAndEveryReadInsideTheFile) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir / "play.wav";
        if (c.bytes) test::WriteBytes(path, *c.bytes);
        ScriptedMessageBox boxes;
        std::vector<std::string> statuses;
        // Fresh for each case, so an open mapping or a layout from the case before cannot satisfy
        // the checks.
        PlayWavFile file;
        const int rc = OpenWavFile(
            path.string(), [&](std::string_view s) { statuses.emplace_back(s); }, boxes, file);
        ASSERT_EQ(rc, c.rc);
        // Must be an ASSERT: front() and back() below are undefined on an empty vector.
        ASSERT_GE(statuses.size(), 1u);
        // rfind with position 0 is a prefix test; the handle number after the prefix varies. Even
        // the empty file gets this text, as opening it works and only mapping it fails.
        EXPECT_EQ(statuses.front().rfind("::WAVE ファイルをオープンしました。 hwavFile=", 0), 0u);
        if (!c.status.empty()) {
            EXPECT_EQ(statuses.back(), c.status);
        }
        if (c.rc == -7) {
            EXPECT_EQ(statuses.size(), 1u) << "no status of its own";
        }

        // The file stays open only when it is to be played, or when the data
        // chunk is missing (the caller closes it then).
        EXPECT_EQ(file.mapping.isOpen(), c.rc == 0 || c.rc == -7);
        if (c.rc == 0) {
            EXPECT_EQ(file.layout.dataStart, c.dataStart);
            EXPECT_EQ(file.layout.dataEnd, c.dataEnd);
            EXPECT_EQ(file.layout.datalen, c.datalen);
            // Reads through the mapping, so it has to stay within the rc 0 branch. It also proves
            // the clipping: a datalen of 1000 must still yield just these 8 bytes.
            EXPECT_EQ(std::string(file.dataBegin(), file.dataEnd()), "ABCDEFGH");
            // The explicit length reads exactly four chars, with no need for a terminating zero.
            EXPECT_EQ(std::string(file.layout.header.riffId, 4), "RIFF");
        }
        const auto shown = boxes.shown();
        if (c.rc == -6) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, kNotPcmBox);
            EXPECT_FALSE(shown[0].waited) << "the play thread never waits for the UI thread";
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

// The missing file fails at the open, and its status carries the path. The FIFO and the directory
// must get past the open and fail at the mapping, as their status shows.
TEST(OpenWavFile, FilesThatCannotBeMappedAreRefusedWithoutWaiting) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string status;
    } cases[] = {
        {(dir / "missing.wav").string(),
         "::WAVE ファイルのオープンに失敗しました。 (" + (dir / "missing.wav").string() + ")"},
        // A FIFO would hold a blocking open until a writer came.
        {(dir / "fifo.wav").string(), "::WAVE ファイルのメモリーマップに失敗しました。。"},
        {dir.path().string(), "::WAVE ファイルのメモリーマップに失敗しました。。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptedMessageBox boxes;
        // Each call overwrites it, so the last text is the one compared.
        std::string status;
        PlayWavFile file;
        EXPECT_EQ(OpenWavFile(c.path, [&](std::string_view s) { status = s; }, boxes, file), -1);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(file.mapping.isOpen());
    }
}

}  // namespace
}  // namespace km7t
