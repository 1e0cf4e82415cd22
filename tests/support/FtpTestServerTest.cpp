// The FTP test server itself, driven by the curl command-line tool: uploads
// arrive byte-identical in plain FTP and with explicit and implicit TLS, and
// two of its faults behave as the upload client's tests rely on.
#include "support/FtpTestServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace km7t::test {
namespace {

std::string SampleBytes() {
    std::string bytes(300 * 1024 + 7, '\0');
    unsigned x = 12345;
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

class FtpTestServerTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_local, m_bytes); }

    int Curl(const FtpTestServer& server, const std::string& url, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"curl", "-sS", "--max-time", "30",
                                         "--user", server.user() + ":" + server.password(),
                                         "-T", m_local.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        return runProgram(args, std::chrono::seconds(40));
    }

    static std::string Url(const FtpTestServer& server, const std::string& scheme, const std::string& path) {
        return scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
    }

    static bool Logged(const FtpTestServer& server, const std::string& line) {
        const auto lines = server.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TempDir m_tmp;
    std::filesystem::path m_local = m_tmp / "upload.bin";
    std::string m_bytes = SampleBytes();
};

TEST_F(FtpTestServerTest, PlainUploadIsByteIdentical) {
    FtpTestServer server;
    ASSERT_EQ(Curl(server, Url(server, "ftp", "plain.bin")), 0);
    EXPECT_EQ(server.readStored("plain.bin"), m_bytes);
    EXPECT_TRUE(Logged(server, "USER " + server.user()));
    EXPECT_TRUE(Logged(server, "-- stored " + std::to_string(m_bytes.size()) + " /plain.bin"));
    EXPECT_TRUE(server.waitForLogLine("QUIT"));
}

TEST_F(FtpTestServerTest, ExplicitTlsUploadIsByteIdentical) {
    FtpTestServer server(FtpTls::Explicit);
    ASSERT_EQ(Curl(server, Url(server, "ftp", "explicit.bin"),
                   {"--ssl-reqd", "--cacert", server.certFile().string()}),
              0);
    EXPECT_EQ(server.readStored("explicit.bin"), m_bytes);
    EXPECT_TRUE(Logged(server, "PROT P"));
}

TEST_F(FtpTestServerTest, ImplicitTlsUploadIsByteIdentical) {
    FtpTestServer server(FtpTls::Implicit);
    ASSERT_EQ(Curl(server, Url(server, "ftps", "implicit.bin"), {"--cacert", server.certFile().string()}), 0);
    EXPECT_EQ(server.readStored("implicit.bin"), m_bytes);
}

TEST_F(FtpTestServerTest, CwdFailGivesCurlAnError) {
    FtpTestServer server(FtpTls::None, {"cwd-fail"});
    std::filesystem::create_directory(server.root() / "sub");
    EXPECT_NE(Curl(server, Url(server, "ftp", "sub/file.bin")), 0);
    EXPECT_FALSE(std::filesystem::exists(server.root() / "sub" / "file.bin"));
    EXPECT_TRUE(Logged(server, "CWD sub"));
}

TEST_F(FtpTestServerTest, WrongPasvAddressIsSkippedByCurl) {
    FtpTestServer server(FtpTls::None, {"wrong-pasv-address"});
    ASSERT_EQ(Curl(server, Url(server, "ftp", "pasv.bin"), {"--disable-epsv", "--ftp-skip-pasv-ip"}), 0);
    EXPECT_EQ(server.readStored("pasv.bin"), m_bytes);
    EXPECT_TRUE(Logged(server, "PASV"));
}

}  // namespace
}  // namespace km7t::test
