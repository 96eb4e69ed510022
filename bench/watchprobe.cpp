// Measures a running follower of a log from outside, as an operator watching the server would
// feel it: how long after a line is written its alert comes, and how much memory the follower
// holds once it has read a log.
//
//   logutil_watchprobe latency LOG COUNT COMMAND...
//       runs COMMAND, which follows LOG and prints a line for each connection of "Watched"; once
//       it answers, appends COUNT such lines to LOG one at a time, each after the answer to the
//       one before, and prints "latency MEDIAN WORST COUNT" in seconds.
//   logutil_watchprobe peak MARKER COMMAND...
//       runs COMMAND until it prints a line holding MARKER, stops it with SIGTERM, and prints
//       "peak KB", its peak resident memory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string text;
};

Child start(char** command) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    Child child;
    if (::posix_spawnp(&child.pid, command[0], &actions, nullptr, command, environ) != 0) {
        std::perror(command[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    child.out = out[0];
    return child;
}

// Reads on until a line that holds what has come, within the milliseconds; false when none.
bool waitline(Child& child, std::string_view what, int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        for (std::size_t end; (end = child.text.find('\n')) != std::string::npos;) {
            const bool found = std::string_view(child.text).substr(0, end).find(what) !=
                               std::string_view::npos;
            child.text.erase(0, end + 1);
            if (found) {
                return true;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd wait{child.out, POLLIN, 0};
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) != 1) {
            return false;
        }
        char bytes[4096];
        const ssize_t got = ::read(child.out, bytes, sizeof bytes);
        if (got <= 0) {
            return false;
        }
        child.text.append(bytes, static_cast<std::size_t>(got));
    }
}

long stop(Child& child) {
    ::kill(child.pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    ::close(child.out);
    return usage.ru_maxrss;
}

void append(const char* log, const std::string& line) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::perror(log);
        std::exit(1);
    }
    ::close(fd);
}

int latency(const char* log, int count, char** command) {
    Child child = start(command);
    const std::string line = "[21:03:09] Server: (Watched connected from 192.0.2.17:27910)\r\n";
    // A follower from the end sees only what comes once it has opened the log: it is told of
    // lines until it answers one, and its answers to the others are passed over.
    bool ready = false;
    for (int tries = 0; tries < 100 && !ready; ++tries) {
        append(log, line);
        ready = waitline(child, "Watched", 100);
    }
    while (waitline(child, "Watched", 300)) {
    }
    if (!ready) {
        std::fprintf(stderr, "logutil_watchprobe: %s never answered\n", command[0]);
        stop(child);
        return 1;
    }
    std::vector<double> seconds;
    for (int i = 0; i < count; ++i) {
        const auto written = Clock::now();
        append(log, line);
        if (!waitline(child, "Watched", 10000)) {
            std::fprintf(stderr, "logutil_watchprobe: no answer to line %d\n", i + 1);
            stop(child);
            return 1;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - written).count());
    }
    stop(child);
    std::sort(seconds.begin(), seconds.end());
    std::printf("latency %.6f %.6f %d\n", seconds[seconds.size() / 2], seconds.back(), count);
    return 0;
}

int peak(const char* marker, char** command) {
    Child child = start(command);
    if (!waitline(child, marker, 600000)) {
        std::fprintf(stderr, "logutil_watchprobe: %s never printed %s\n", command[0], marker);
        stop(child);
        return 1;
    }
    std::printf("peak %ld\n", stop(child));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "latency" && argc > 4) {
        return latency(argv[2], std::atoi(argv[3]), argv + 4);
    }
    if (mode == "peak" && argc > 3) {
        return peak(argv[2], argv + 3);
    }
    std::fprintf(stderr,
                 "usage: logutil_watchprobe latency LOG COUNT COMMAND...\n"
                 "       logutil_watchprobe peak MARKER COMMAND...\n");
    return 2;
}
