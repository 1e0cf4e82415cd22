#pragma once
// The FTP/FTPS test server (tools/ftp-test-server) as a RAII object for the
// tests of the upload client: one server per test, on 127.0.0.1 and a free
// port, with its own user and a fresh root folder.
//
// Build setup: the test target defines the path of the server script,
//
//     target_compile_definitions(my_tests PRIVATE
//         KM7T_FTP_TEST_SERVER="${PROJECT_SOURCE_DIR}/tools/ftp-test-server")
//
// and adds ${PROJECT_SOURCE_DIR}/tests to its include path (km7t_test does), so
// that it includes "support/FtpTestServer.h".
//
// Usage:
//
//     km7t::test::FtpTestServer server(km7t::test::FtpTls::Explicit,
//                                      {"split-replies", "slow-replies=200"});
//     (or FtpTestServer(FtpTestServerOptions) for another user name or password)
//     ... connect to 127.0.0.1:server.port() as server.user() / server.password(),
//         trust server.certFile() ...
//     EXPECT_EQ(server.readStored("name.wav"), bytes);
//     EXPECT_TRUE(server.waitForLogLine("QUIT"));
//
// The constructor throws std::runtime_error when the server does not come up
// within 10 s. The destructor stops the server (SIGTERM, then SIGKILL after
// 5 s), waits for it and removes the folder. With TLS a self-signed
// certificate for IP 127.0.0.1 is made once per process with openssl.
// Fault names and the log format are described at the top of the script.
#ifndef KM7T_FTP_TEST_SERVER
#error "define KM7T_FTP_TEST_SERVER as the path of tools/ftp-test-server"
#endif

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace km7t::test {

enum class FtpTls { None, Explicit, Implicit };

struct FtpTestServerOptions {
    FtpTls tls = FtpTls::None;
    std::vector<std::string> faults;  // "NAME" or "NAME=VALUE", see the script
    std::string user = "km7t";
    std::string password = "km7t-pass";
    // The style of LIST answers: "unix" (the default) or "dos".
    std::string listing = "unix";
};

namespace ftp_detail {

inline std::filesystem::path makeTempDir(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts argv[0] (searched on PATH) with stdin and stdout on /dev/null and
// stderr inherited (or on /dev/null too). Returns the child's pid, or -1.
inline pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to `timeout` for the child; kills it when it is still running
// then. Returns its exit code, or -1 when it did not exit normally in time.
inline int waitChild(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace ftp_detail

// Runs a program to its end (bounded by `timeout`, killed after it) and
// returns its exit code (-1 when it could not start, was killed or crashed).
// Its stderr goes to the test's, unless quiet.
inline int runProgram(const std::vector<std::string>& args,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60), bool quiet = false) {
    const pid_t pid = ftp_detail::spawn(args, quiet);
    if (pid < 0) return -1;
    return ftp_detail::waitChild(pid, timeout);
}

class FtpTestServer {
public:
    explicit FtpTestServer(FtpTls tls = FtpTls::None, std::vector<std::string> faults = {})
        : FtpTestServer(makeOptions(tls, std::move(faults))) {}

    explicit FtpTestServer(FtpTestServerOptions options) : m_options(std::move(options)) {
        m_dir = ftp_detail::makeTempDir("km7t-ftp-");
        m_root = m_dir / "root";
        std::filesystem::create_directory(m_root);
        const auto portFile = m_dir / "port";
        std::vector<std::string> args = {KM7T_FTP_TEST_SERVER,
                                         "--root", m_root.string(),
                                         "--user", m_options.user,
                                         "--password", m_options.password,
                                         "--port-file", portFile.string(),
                                         "--log", (m_dir / "log").string()};
        if (m_options.tls != FtpTls::None) {
            const auto& cert = certificate();
            m_certFile = cert.cert;
            args.insert(args.end(), {"--tls", m_options.tls == FtpTls::Explicit ? "explicit" : "implicit",
                                     "--cert", cert.cert.string(), "--key", cert.key.string()});
        }
        for (const auto& f : m_options.faults) args.insert(args.end(), {"--fault", f});
        args.insert(args.end(), {"--listing", m_options.listing});

        m_pid = ftp_detail::spawn(args);
        if (m_pid < 0) {
            cleanUp();
            throw std::runtime_error("cannot start " + std::string(KM7T_FTP_TEST_SERVER));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream in(ftp_detail::readAll(portFile));
            unsigned port = 0;
            if (in >> port && port > 0 && port < 65536) {
                m_port = static_cast<std::uint16_t>(port);
                return;
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        cleanUp();
        throw std::runtime_error("the FTP test server did not start (see its stderr)");
    }

    ~FtpTestServer() { cleanUp(); }

    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    std::uint16_t port() const { return m_port; }
    const std::filesystem::path& root() const { return m_root; }
    // The server's certificate (PEM) to trust; empty without TLS.
    const std::filesystem::path& certFile() const { return m_certFile; }
    const std::string& user() const { return m_options.user; }
    const std::string& password() const { return m_options.password; }

    // The bytes of a stored file, by its path relative to the root.
    std::string readStored(const std::filesystem::path& relative) const {
        return ftp_detail::readAll(m_root / relative);
    }

    // The server's log: the command lines received ("PASS" masked) and the
    // event lines starting with "-- " (connect, stored SIZE PATH, ...).
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ftp_detail::readAll(m_dir / "log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The command lines only.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        for (auto& l : logLines())
            if (l.rfind("-- ", 0) != 0) lines.push_back(std::move(l));
        return lines;
    }

    // Waits (bounded) until the log has this exact line; events are logged
    // by the server shortly after the client acts (e.g. "-- disconnect").
    bool waitForLogLine(const std::string& line,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (const auto& l : logLines())
                if (l == line) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    static FtpTestServerOptions makeOptions(FtpTls tls, std::vector<std::string> faults) {
        FtpTestServerOptions options;
        options.tls = tls;
        options.faults = std::move(faults);
        return options;
    }

    struct Certificate {
        std::filesystem::path dir, cert, key;
        Certificate() {
            dir = ftp_detail::makeTempDir("km7t-ftp-cert-");
            cert = dir / "cert.pem";
            key = dir / "key.pem";
            const int rc = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                       "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                       "-days", "1", "-keyout", key.string(), "-out", cert.string()},
                                      std::chrono::seconds(60), true);
            if (rc != 0 || !std::filesystem::exists(cert) || !std::filesystem::exists(key))
                throw std::runtime_error("openssl could not make the test certificate");
        }
        ~Certificate() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        Certificate(const Certificate&) = delete;
        Certificate& operator=(const Certificate&) = delete;
    };

    // Made once per process, removed at its end.
    static const Certificate& certificate() {
        static const Certificate cert;
        return cert;
    }

    void cleanUp() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ftp_detail::waitChild(m_pid, std::chrono::seconds(5));
            m_pid = -1;
        }
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    FtpTestServerOptions m_options;
    std::filesystem::path m_dir, m_root, m_certFile;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace km7t::test
