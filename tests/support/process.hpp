#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace logutil::testing {

// A program run as a child of the test, with its standard output and error read through pipes
// while it runs and its standard input given from a text, a file, or nothing at all.
class ChildProcess {
public:
    struct Options {
        std::string input;       // written to a pipe on its standard input, then closed
        std::string inputfile;   // else its standard input, when given
        bool noinput = false;    // else an empty standard input, as a file that is at its end
        std::string outputfile;  // its standard output, when given
        std::string workingfolder;
        // Run in the child just before the program starts, for rights and limits: what it may
        // call is what a child of a program with threads may.
        std::function<void()> beforestart;
    };

    struct Outcome {
        bool ended = false;  // by itself, neither by a signal nor killed for taking too long
        int status = -1;
        std::string out;
        std::string err;
    };

    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const Options& options) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& word : argv) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        int started[2] = {-1, -1};
        // Close-on-exec everywhere, so that children started at once hold none of the others'
        // pipes and each one's output ends when it does.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(started, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            int input = in[0];
            if (!options.inputfile.empty()) {
                input = ::open(options.inputfile.c_str(), O_RDONLY);
            } else if (options.noinput) {
                input = ::open("/dev/null", O_RDONLY);
            }
            int output = out[1];
            if (!options.outputfile.empty()) {
                output = ::open(options.outputfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            }
            if (input < 0 || output < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
                ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0 ||
                (!options.workingfolder.empty() && ::chdir(options.workingfolder.c_str()) != 0)) {
                failstart(started[1]);
            }
            if (options.beforestart) {
                options.beforestart();
            }
            ::execv(pointers[0], pointers.data());
            failstart(started[1]);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ::close(started[1]);
        if (child < 0) {
            for (const int fd : {in[1], out[0], err[0], started[0]}) {
                ::close(fd);
            }
            return;
        }
        pid_ = child;
        // The exec closes the pipe with nothing written; a child that could not start says why.
        int reason = 0;
        started_ = ::read(started[0], &reason, sizeof reason) == 0;
        ::close(started[0]);
        writer_ = std::thread([fd = in[1], input = options.input] {
            std::signal(SIGPIPE, SIG_IGN);
            std::size_t done = 0;
            while (done < input.size()) {
                const ssize_t wrote = ::write(fd, input.data() + done, input.size() - done);
                if (wrote <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(wrote);
            }
            ::close(fd);
        });
        reader_ = std::thread([this, outfd = out[0], errfd = err[0]] {
            pollfd fds[2] = {{outfd, POLLIN, 0}, {errfd, POLLIN, 0}};
            std::string* into[2] = {&outcome_.out, &outcome_.err};
            int open = 2;
            while (open > 0) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    break;
                }
                for (int i = 0; i < 2; ++i) {
                    if (fds[i].fd < 0 || fds[i].revents == 0) {
                        continue;
                    }
                    char buffer[65536];
                    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (got > 0) {
                        into[i]->append(buffer, static_cast<std::size_t>(got));
                    } else {
                        ::close(fds[i].fd);
                        fds[i].fd = -1;
                        --open;
                    }
                }
            }
        });
    }

    ~ChildProcess() { wait(std::chrono::seconds(0)); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }

    bool running() {
        if (pid_ <= 0 || reaped_) {
            return false;
        }
        return !reap(WNOHANG);
    }

    // Waits up to limit for the program to end, and kills it when it has not.
    Outcome wait(std::chrono::milliseconds limit) {
        if (pid_ > 0 && !reaped_) {
            const auto until = std::chrono::steady_clock::now() + limit;
            while (!reap(WNOHANG) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!reaped_) {
                ::kill(pid_, SIGKILL);
                reap(0);
                killed_ = true;
            }
        }
        if (writer_.joinable()) {
            writer_.join();
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        outcome_.ended = started_ && reaped_ && !killed_ && WIFEXITED(waitstatus_);
        outcome_.status = outcome_.ended ? WEXITSTATUS(waitstatus_) : -1;
        return outcome_;
    }

private:
    [[noreturn]] static void failstart(int fd) {
        const int reason = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &reason, sizeof reason);
        ::_exit(127);
    }

    bool reap(int flags) {
        pid_t got;
        do {
            got = ::waitpid(pid_, &waitstatus_, flags);
        } while (got < 0 && errno == EINTR);
        reaped_ = got == pid_;
        return reaped_;
    }

    pid_t pid_ = -1;
    bool started_ = false;
    bool reaped_ = false;
    bool killed_ = false;
    int waitstatus_ = 0;
    Outcome outcome_;
    std::thread writer_;
    std::thread reader_;
};

}  // namespace logutil::testing
