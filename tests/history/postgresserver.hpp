#pragma once

#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace logutil::testing {

// A PostgreSQL server of the tests' own, in a temporary folder, reached on a unix socket there
// alone; started once for the whole test program on first use, and stopped with it. Where the
// tests run as root it runs as nobody, as PostgreSQL refuses root.
class PostgresServer {
public:
    static PostgresServer& shared() {
        static PostgresServer server;
        return server;
    }

    bool running() const { return running_; }
    // Why it is not running.
    const std::string& reason() const { return reason_; }

    // The URI of a schema of its own, made for one test, so that tests see nothing of each other.
    std::string uri(const std::string& schema) {
        PGconn* connection =
            PQconnectdb(("host=" + folder_ + " user=logutil dbname=postgres").c_str());
        PQclear(PQexec(connection, ("CREATE SCHEMA " + schema).c_str()));
        PQfinish(connection);
        return "postgresql://logutil@/postgres?host=" + encoded(folder_) +
               "&options=-csearch_path%3D" + schema;
    }

    const std::string& folder() const { return folder_; }

    ~PostgresServer() {
        if (running_) {
            runas({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

private:
    PostgresServer() {
        glob_t found{};
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) != 0 ||
            found.gl_pathc == 0) {
            reason_ =
                "PostgreSQL is not installed (no initdb under /usr/lib/postgresql/*/bin; "
                "Debian's postgresql package has it)";
            ::globfree(&found);
            return;
        }
        bin_ = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
        ::globfree(&found);
        char made[] = "/tmp/logutil-postgres-XXXXXX";
        if (::mkdtemp(made) == nullptr) {
            reason_ = "no temporary folder for PostgreSQL";
            return;
        }
        folder_ = made;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::chown(made, nobody->pw_uid, nobody->pw_gid) != 0) {
                reason_ = "the tests run as root and there is no account nobody to run PostgreSQL";
                return;
            }
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
        }
        if (runas({bin_ + "/initdb", "-D", folder_ + "/data", "-U", "logutil", "-A", "trust",
                   "--no-sync", "-E", "UTF8", "--locale=C"}) != 0) {
            reason_ = "initdb failed; see " + folder_ + "/output";
            return;
        }
        if (runas({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-l", folder_ + "/server.log", "-w",
                   "-t", "60", "-o",
                   "-k " + folder_ + " -c listen_addresses='' -F -c max_connections=40",
                   "start"}) != 0) {
            reason_ = "pg_ctl could not start PostgreSQL; see " + folder_ + "/server.log";
            return;
        }
        running_ = true;
    }

    static std::string encoded(const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '/') {
                out += "%2F";
            } else {
                out += c;
            }
        }
        return out;
    }

    // Runs a program of PostgreSQL's as the account that owns the folder, its output into the
    // folder; gives its exit status.
    int runas(const std::vector<std::string>& words) const {
        const pid_t child = ::fork();
        if (child == 0) {
            const int output =
                ::open((folder_ + "/output").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int input = ::open("/dev/null", O_RDONLY);
            ::dup2(input, 0);
            ::dup2(output, 1);
            ::dup2(output, 2);
            if (uid_ != 0 && (::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
                ::_exit(126);
            }
            ::chdir(folder_.c_str());
            std::vector<char*> arguments;
            for (const std::string& word : words) {
                arguments.push_back(const_cast<char*>(word.c_str()));
            }
            arguments.push_back(nullptr);
            ::execv(arguments[0], arguments.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    std::string bin_;
    std::string folder_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool running_ = false;
    std::string reason_;
};

}  // namespace logutil::testing
