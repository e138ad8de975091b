#include "pg_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ordinary_user.h"

namespace quorvi::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuperuser = "quorvi_test";

bool has_binaries(const fs::path& dir) {
    for (const char* name : {"initdb", "pg_ctl", "postgres"})
        if (::access((dir / name).c_str(), X_OK) != 0) return false;
    return true;
}

std::optional<fs::path> find_bindir() {
    if (const char* env = std::getenv("QUORVI_PG_BINDIR"))
        return has_binaries(env) ? std::optional<fs::path>(env) : std::nullopt;
    // Debian keeps each major version in /usr/lib/postgresql/<version>/bin.
    std::vector<std::pair<int, fs::path>> versions;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = e.path().filename().string();
        int v = 0;
        std::from_chars(name.data(), name.data() + name.size(), v);
        if (has_binaries(e.path() / "bin")) versions.emplace_back(v, e.path() / "bin");
    }
    if (!versions.empty()) return std::max_element(versions.begin(), versions.end())->second;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && has_binaries(dir)) return fs::path(dir);
    return std::nullopt;
}

std::string tail(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

// Runs a program as the ordinary user when the tests run as the superuser, in a clean
// environment (no PGDATA or PGPORT of the caller's, messages in English), its output appended to
// log. Gives its exit status, -1 when it did not end normally.
int run(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char path_var[] = "PATH=/usr/bin:/bin";
    char lc_all[] = "LC_ALL=C";
    char* env[] = {path_var, lc_all, nullptr};
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("cannot open " + log.string());
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the descriptors 0 to 2 reach the server, which outlives this child: an inherited
        // pipe of the test runner would keep it waiting for the server to end.
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close_range(3, ~0U, 0);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        ::execve(args[0], args.data(), env);
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0) throw std::runtime_error("fork failed");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string PgTestServer::unused_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (s >= 0) ::close(s);
    if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
    return std::to_string(ntohs(addr.sin_port));
}

std::string PgTestServer::missing_text() {
    return "the PostgreSQL server binaries (initdb, pg_ctl, postgres) are missing: install the "
           "package postgresql (scripts/install-deps.sh test) or name their folder in "
           "QUORVI_PG_BINDIR";
}

PgTestServer* PgTestServer::instance() {
    static std::unique_ptr<PgTestServer> server;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (const auto bindir = find_bindir()) {
            try {
                server.reset(new PgTestServer(*bindir));
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
    }
    if (!failure.empty()) throw std::runtime_error(failure);
    return server.get();
}

PgTestServer::PgTestServer(const fs::path& bindir) : bindir_(bindir), dir_(root_.path() / "pg") {
    // The ordinary user must reach its folder through the temporary one.
    fs::permissions(root_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir_ / "sock");
    hand_over(dir_);
    const fs::path log = dir_ / "setup.log";
    if (run({(bindir_ / "initdb").string(), "-D", (dir_ / "data").string(), "-A", "trust", "-U",
             kSuperuser, "--encoding=UTF8", "--locale=C", "-N"},
            log) != 0)
        throw std::runtime_error("initdb failed:\n" + tail(log));
    start();
}

void PgTestServer::start() {
    const fs::path log = dir_ / "setup.log";
    // Another process may take the free port before the server does: a few tries.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        const std::string port = unused_port();
        // Tests need no durability; benchmarks measure a server as an office runs it.
        const char* durable = std::getenv("QUORVI_PG_DURABLE");
        const std::string options =
            "-c listen_addresses=127.0.0.1 -p " + port + " -k '" + (dir_ / "sock").string() + "'" +
            (durable && std::string(durable) == "1"
                 ? std::string(" -c shared_buffers=128MB")
                 : std::string(" -c fsync=off -c full_page_writes=off"
                               " -c synchronous_commit=off -c shared_buffers=16MB"));
        if (run({(bindir_ / "pg_ctl").string(), "start", "-w", "-t", "60", "-D",
                 (dir_ / "data").string(), "-l", (dir_ / "server.log").string(), "-o", options},
                log) == 0) {
            port_ = port;
            running_ = true;
        }
    }
    if (!running_) {
        // It may be up after all when pg_ctl gave up waiting.
        run({(bindir_ / "pg_ctl").string(), "stop", "-D", (dir_ / "data").string(), "-m",
             "immediate"},
            log);
        throw std::runtime_error("the PostgreSQL test server did not start:\n" + tail(log) + "\n" +
                                 tail(dir_ / "server.log"));
    }
}

PgTestServer::~PgTestServer() {
    if (!running_) return;
    try {
        run({(bindir_ / "pg_ctl").string(), "stop", "-D", (dir_ / "data").string(), "-m", "fast",
             "-w"},
            dir_ / "setup.log");
    } catch (const std::exception&) {
        // The folder goes anyway; a server left running is all that remains.
    }
}

PgSettings PgTestServer::settings(const std::string& database) const {
    PgSettings s;
    s.host = "127.0.0.1";
    s.port = port_;
    s.database = database;
    s.user = kSuperuser;
    s.sslmode = "disable";
    return s;
}

PgSettings PgTestServer::password_role(const std::string& user, const std::string& password,
                                       const std::string& database) {
    PgConnection admin(settings());
    const auto run_formatted = [&](const char* sql, std::vector<PgParam> params) {
        admin.exec(admin.exec(sql, params).text(0, 0));
    };
    run_formatted("SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', $1::text, $2::text)",
                  {user, password});
    run_formatted("SELECT format('GRANT CREATE, CONNECT ON DATABASE %I TO %I', $1::text, $2::text)",
                  {database, user});
    // pg_hba.conf takes the first line that matches: the role's goes first.
    const fs::path hba = dir_ / "data" / "pg_hba.conf";
    std::stringstream old;
    old << std::ifstream(hba).rdbuf();
    std::ofstream(hba, std::ios::trunc) << "host all " << user << " 127.0.0.1/32 scram-sha-256\n"
                                        << old.str();
    admin.exec("SELECT pg_reload_conf()");
    PgSettings s = settings(database);
    s.user = user;
    // The server reads the file again on its own time.
    for (int i = 0; i < 100 && !PgConnection::needs_password(s); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return s;
}

PgSettings PgTestServer::fresh_database() {
    const std::string name = "prueba_" + std::to_string(++databases_);
    PgConnection admin(settings());
    admin.exec("CREATE DATABASE " + admin.quote_identifier(name));
    return settings(name);
}

}  // namespace quorvi::testing
