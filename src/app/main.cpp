#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__linux__)
#include <unistd.h>
#endif

#include "window/main.hpp"

namespace {

constexpr const char* program = "talvo-logutil";

constexpr const char* help =
    "Usage: talvo-logutil [OPTION]...\n"
    "Opens the window of the Talvo Server Log Utility, which reads a Quake 2 server log into\n"
    "player aliases and IP addresses and keeps an IP list of them.\n"
    "\n"
    "Options:\n"
    "  -h, --help         show this help\n"
    "  -v, -V, --version  show the version\n"
    "\n"
    "Qt's own options are taken too, such as -platform NAME, -style NAME or -display DISPLAY.\n"
    "The window needs a display; talvo-logutil-cli reads and writes the same files without one.\n";

// Set for the program's second start, on Qt's offscreen platform, after no display could be
// opened: why none could.
constexpr const char* nodisplayvariable = "TALVO_LOGUTIL_NO_DISPLAY";

bool isours(std::string_view word) {
    return word == "-h" || word == "--help" || word == "-v" || word == "-V" || word == "--version";
}

enum class Asked { window, help, version, wrong };

// What the arguments ask for once Qt has taken its own options out of them: the first argument
// left decides; wrong names it when it is no option of the program's.
Asked whatisasked(int argc, char** argv, std::string_view& wrong) {
    if (argc < 2) {
        return Asked::window;
    }
    const std::string_view word = argv[1];
    if (!isours(word)) {
        wrong = word;
        return Asked::wrong;
    }
    return word == "-h" || word == "--help" ? Asked::help : Asked::version;
}

// The arguments of main, which Qt changes in place as it takes its options out of them.
int* arguments = nullptr;
char** words = nullptr;

[[noreturn]] void saynodisplay(const std::string& why) {
    std::fprintf(stderr,
                 "%s: the window needs a display and none could be opened (%s)\n"
                 "talvo-logutil-cli reads and writes the same files without one.\n",
                 program, why.c_str());
    std::_Exit(1);
}

// Qt could open no display. By now the platform has taken its own options out of the arguments,
// such as -display, but the window's, such as -style, are still in them. With an argument left,
// the program starts again on Qt's offscreen platform, which needs no display, so that Qt tells
// its options from help, the version or a wrong argument; with none, or in that second start, it
// says that it needs a display.
[[noreturn]] void nodisplay() {
    if (const char* why = std::getenv(nodisplayvariable)) {
        saynodisplay(why);
    }
    const QByteArray display = qgetenv("DISPLAY");
    const std::string why =
        display.isEmpty() ? "DISPLAY is not set" : "DISPLAY is " + display.toStdString();
#if defined(__linux__)
    if (*arguments > 1 && ::setenv(nodisplayvariable, why.c_str(), 1) == 0) {
        static char platform[] = "-platform";
        static char offscreen[] = "offscreen";
        std::vector<char*> again{words[0], platform, offscreen};
        again.insert(again.end(), words + 1, words + *arguments);
        again.push_back(nullptr);
        ::execv("/proc/self/exe", again.data());
    }
#endif
    saynodisplay(why);
}

// Qt ends the program with an abort when it can open no display, after a few messages that tell
// the user to reinstall it. While the application starts, its messages are held here: they are
// handed on once the window opens, and dropped when the program answers without it.
QtMessageHandler qtmessages = nullptr;
bool starting = true;
QList<std::pair<QtMsgType, QString>> held;

void startmessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!starting) {
        qtmessages(type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        nodisplay();
    }
    held.append({type, message});
}

void started(bool handon) {
    starting = false;
    qInstallMessageHandler(qtmessages);
    if (handon) {
        for (const auto& [type, message] : std::as_const(held)) {
            qtmessages(type, QMessageLogContext(), message);
        }
    }
    held.clear();
}

int usage(std::string_view wrong) {
    std::fprintf(stderr,
                 "%s: unknown option or argument '%.*s'\nTry '%s --help' for more information.\n",
                 program, static_cast<int>(wrong.size()), wrong.data(), program);
    return 2;
}

int printed() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: standard output could not be written\n", program);
        return 1;
    }
    return 0;
}

int answer(Asked asked, std::string_view wrong) {
    switch (asked) {
        case Asked::help:
            std::fputs(help, stdout);
            return printed();
        case Asked::version:
            std::printf("%s %s\n", program, LOGUTIL_VERSION);
            return printed();
        case Asked::wrong:
            return usage(wrong);
        case Asked::window:
            break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view wrong;
    // Help and the version alone need no display, so they are answered before Qt looks for one.
    if (argc > 1 && std::all_of(argv + 1, argv + argc, isours)) {
        return answer(whatisasked(argc, argv, wrong), wrong);
    }
    arguments = &argc;
    words = argv;
    qtmessages = qInstallMessageHandler(&startmessages);
    QApplication app(argc, argv);
    // Qt has taken its own options out of the arguments, the platform's among them.
    const Asked asked = whatisasked(argc, argv, wrong);
    const bool nodisplayopened = qEnvironmentVariableIsSet(nodisplayvariable) &&
                                 QGuiApplication::platformName() == QLatin1String("offscreen");
    started(asked == Asked::window && !nodisplayopened);
    if (asked != Asked::window) {
        return answer(asked, wrong);
    }
    if (nodisplayopened) {
        saynodisplay(qEnvironmentVariable(nodisplayvariable).toStdString());
    }
    QApplication::setApplicationName(QStringLiteral("Talvo Server Log Utility"));
    QApplication::setApplicationVersion(QStringLiteral(LOGUTIL_VERSION));
    // Names the installed menu entry, so that a desktop shows its icon for the running window.
    QGuiApplication::setDesktopFileName(QStringLiteral("talvo-logutil"));
    Main window;
    window.show();
    return QApplication::exec();
}
