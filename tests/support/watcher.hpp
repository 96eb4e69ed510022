#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

// The program's watch run beside a test, and a server writing the log it follows. LOGUTIL_CLI
// names the program.
namespace logutil::testing {

// Every wait on the program is bounded by this, so a fault fails the test instead of hanging it.
inline constexpr auto bound = std::chrono::seconds(10);

// The program running a watch beside the test, its output read as it comes.
class Watcher {
public:
    explicit Watcher(const std::vector<std::string>& words) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        std::vector<std::string> all = {LOGUTIL_CLI, "watch"};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "the program did not start";
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Watcher() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The next line of standard output without its time (the first word), or of standard error;
    // empty, with a failure, when none comes within the bound.
    std::string line() { return withouttime(nextline(out_, outtext_)); }
    std::string errorline() { return nextline(err_, errtext_); }

    pid_t pid() const { return pid_; }

    // Reads standard error on to a line that holds what.
    bool toldof(const std::string& what) {
        for (;;) {
            const std::string got = errorline();
            if (got.empty()) {
                return false;
            }
            if (got.find(what) != std::string::npos) {
                return true;
            }
        }
    }

    // Stops the watch with the signal, and gives its exit status; the rest of its output is
    // left to line().
    int stop(int signal) {
        ::kill(pid_, signal);
        const auto until = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            readsome(err_, errtext_, 20);
        }
        ADD_FAILURE() << "the watch did not stop";
        return -1;
    }

    // What is left of standard output once the program has ended.
    std::string rest() {
        while (readsome(out_, outtext_, 1000)) {
        }
        return std::exchange(outtext_, {});
    }

private:
    static std::string withouttime(const std::string& line) {
        const std::size_t blank = line.find_first_of(" \t");
        return blank == std::string::npos ? line : line.substr(blank + 1);
    }

    // Reads what the pipe has within the milliseconds; false at its end or when nothing came.
    static bool readsome(int fd, std::string& text, int milliseconds) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, milliseconds) != 1) {
            return false;
        }
        char bytes[4096];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            return false;
        }
        text.append(bytes, static_cast<std::size_t>(got));
        return true;
    }

    std::string nextline(int fd, std::string& text) {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (const std::size_t end = text.find('\n'); end != std::string::npos) {
                std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readsome(fd, text, static_cast<int>(left.count()))) {
                ADD_FAILURE() << "no line came; so far: '" << text << "', errors: '" << errtext_
                              << "'";
                return {};
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outtext_;
    std::string errtext_;
};

// A server writing its log: at the offset it holds, as a server that opened its log once does.
class Server {
public:
    explicit Server(const std::string& path, bool append = false)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0),
                     0644)) {
        EXPECT_GE(fd_, 0);
    }
    ~Server() { ::close(fd_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    void write(const std::string& bytes) {
        EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_;
};

}  // namespace logutil::testing
