/*
 * Writes a backup of one agent's schema on a PostgreSQL server to a local file, either by running
 * pg_dump or, when the caller passes no tool, through copiar_a_archivo. buscar_pg_dump finds a
 * tool for the caller to pass on; respaldar_servidor does not search by itself. Both ways write to
 * a temporary file that takes the final name only after the writing, and for pg_dump the reading
 * back, has succeeded. Failures are thrown with the tool's last lines or the system's error text.
 */
#include "database/server_backup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/files.h"
#include "database/server_copy.h"
#include "database/sql.h"

extern char** environ;

namespace quorvi {

namespace fs = std::filesystem;

namespace {

// What a tool printed (its output and its errors together) and how it ended.
struct ToolRun {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string output;
};

// Runs `argv` without a shell, with the environment of this process plus `env` (NAME=value
// entries, which win). The environment reaches the tool alone: nothing is set in this process.
ToolRun run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // The entries of `env` go in first, and an inherited one is added only if its name is not
    // among them. With "LC_ALL=C" given, an inherited "LC_ALL=es" has the name "LC_ALL", six
    // characters, and the '=' at position 6 proves the same name rather than a longer one that
    // starts alike.
    std::vector<std::string> merged = env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            return mine.size() > name.size() && mine.compare(0, name.size(), name) == 0 &&
                   mine[name.size()] == '=';
        });
        if (!replaced) merged.emplace_back(entry);
    }
    // These arrays point into the strings of `argv` and `merged`, so neither may change between
    // here and the spawn. Both must end in a null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipe_fd[2];
    // O_CLOEXEC closes both pipe ends in the tool; the copies made by dup2 lack that flag and
    // remain as its output and errors.
    if (::pipe2(pipe_fd, O_CLOEXEC) != 0)
        throw std::runtime_error("No se pudo ejecutar " + argv[0] + ": " + texto_errno(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, a tool that reads from it gets end of file instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error number
    // instead of setting errno.
    const int err = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fd[1]);
    if (err != 0) {
        ::close(pipe_fd[0]);
        throw std::runtime_error("No se pudo ejecutar " + argv[0] + ": " + texto_errno(err));
    }
    ToolRun run;
    char buf[4096];
    // The output is drained before waiting for the exit: a tool that filled the pipe would
    // otherwise block and never end. End of file comes only because this process closed its own
    // write end above.
    for (;;) {
        const ssize_t n = ::read(pipe_fd[0], buf, sizeof buf);
        if (n > 0) {
            run.output.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipe_fd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool killed by a signal keeps the status -1, which callers treat as a failure like any
    // other value but 0.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// The last lines a tool printed, on one line, for an error message.
std::string last_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        if (nl > from) lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    std::string out;
    // Keeps at most four lines, empty ones already dropped: of six lines it starts at index 2.
    for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i)
        out += (out.empty() ? "" : " ") + lines[i];
    return out;
}

// Where the server is, for a PostgreSQL tool: in its environment, never on its command line, where
// a database name could pass for a whole connection string.
std::vector<std::string> server_env(const PgSettings& s, std::optional<std::string_view> password) {
    std::vector<std::string> env = {"PGHOST=" + s.host,
                                    "PGPORT=" + s.port,
                                    "PGDATABASE=" + s.database,
                                    "PGUSER=" + s.user,
                                    "PGSSLMODE=" + s.sslmode,
                                    "PGCONNECT_TIMEOUT=15",
                                    "PGAPPNAME=quorvi-retenciones",
                                    "PGCLIENTENCODING=UTF8",
                                    "LC_ALL=C"};
    // Without a password none is added, though a PGPASSWORD in this process's own environment
    // still reaches the tool through run_tool.
    if (password) env.push_back("PGPASSWORD=" + std::string(*password));
    return env;
}

void dump(const fs::path& pg_dump, const PgSettings& settings, const std::string& schema,
          const fs::path& file, std::optional<std::string_view> password) {
    const std::vector<std::string> env = server_env(settings, password);
    // --schema takes a pattern, so the name is quoted to be matched literally, and --strict-names
    // turns a schema that is not found into an error. --no-password makes the tool fail rather
    // than prompt.
    const ToolRun run =
        run_tool({pg_dump.string(), "--format=custom", "--no-password", "--strict-names",
                  "--schema=" + quote_identifier(schema), "--file=" + file.string()},
                 env);
    if (run.status != 0)
        throw std::runtime_error("pg_dump no pudo respaldar el agente \"" + schema +
                                 "\": " + last_lines(run.output));
    // The dump reads back: its table of contents names the agent's lines.
    const fs::path pg_restore = pg_dump.parent_path() / "pg_restore";
    // Listing reads the file alone, so it gets no server settings. LC_ALL=C keeps the tool's
    // wording in English for the text searched below.
    const ToolRun list = run_tool({pg_restore.string(), "--list", file.string()}, {"LC_ALL=C"});
    if (list.status != 0 || list.output.find("TABLE DATA") == std::string::npos ||
        list.output.find(" retenciones ") == std::string::npos)
        throw std::runtime_error("El respaldo escrito por pg_dump no se pudo leer: " +
                                 last_lines(list.output));
}

}  // namespace

// Accepts a folder only if it holds both tools, since dump runs the pg_restore beside pg_dump.
// Versioned folders come before PATH.
std::optional<fs::path> buscar_pg_dump() {
    std::error_code ec;
    std::vector<std::pair<int, fs::path>> found;
    for (fs::directory_iterator it("/usr/lib/postgresql", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string version = it->path().filename().string();
        const fs::path tool = it->path() / "bin" / "pg_dump";
        // Only names made of digits pass, so "16" is a candidate and "9.6" is not; stoi below
        // relies on this.
        if (!version.empty() && std::all_of(version.begin(), version.end(), ::isdigit) &&
            ::access(tool.c_str(), X_OK) == 0 &&
            ::access((it->path() / "bin" / "pg_restore").c_str(), X_OK) == 0)
            found.emplace_back(std::stoi(version), tool);
    }
    // Pairs compare by number first, so 16 beats 9, which a comparison of texts would reverse.
    if (!found.empty()) return std::max_element(found.begin(), found.end())->second;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const fs::path dir(std::string(rest.substr(0, colon)));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            // An empty PATH entry, which a shell reads as the current folder, is skipped.
            if (dir.empty()) continue;
            if (::access((dir / "pg_dump").c_str(), X_OK) == 0 &&
                ::access((dir / "pg_restore").c_str(), X_OK) == 0)
                return dir / "pg_dump";
        }
    }
    return std::nullopt;
}

FormatoRespaldo respaldar_servidor(const PgSettings& settings, const std::string& schema,
                                   const fs::path& destino, const std::optional<fs::path>& pg_dump,
                                   std::optional<std::string_view> password) {
    const fs::path temp = temporal_de(destino);
    std::error_code ec;
    try {
        if (pg_dump)
            dump(*pg_dump, settings, schema, temp, password);
        else
            copiar_a_archivo(settings, schema, temp, password);
        // The rename replaces an earlier backup in one step, so until then the old file stays
        // whole. errno is saved first because building the message could change it.
        if (::rename(temp.c_str(), destino.c_str()) != 0) {
            const int err = errno;
            throw std::runtime_error("No se pudo escribir el respaldo " + destino.string() + ": " +
                                     texto_errno(err));
        }
    } catch (...) {
        // The overload with ec does not throw, so the error that led here is the one rethrown.
        fs::remove(temp, ec);
        throw;
    }
    sincronizar_carpeta(destino.parent_path());
    return pg_dump ? FormatoRespaldo::PgDump : FormatoRespaldo::Sqlite;
}

}  // namespace quorvi
