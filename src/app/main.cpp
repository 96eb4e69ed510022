#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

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

// The options that every Qt program takes and Qt removes before the program sees its arguments,
// and whether each is followed by a value. Knowing them here lets a wrong option be refused
// before Qt opens the display, which it cannot do without one.
struct QtOption {
    std::string_view name;
    bool value;
};
constexpr QtOption qtoptions[] = {{"platform", true},        {"platformpluginpath", true},
                                  {"platformtheme", true},   {"plugin", true},
                                  {"qwindowgeometry", true}, {"qwindowicon", true},
                                  {"qwindowtitle", true},    {"session", true},
                                  {"display", true},         {"geometry", true},
                                  {"style", true},           {"stylesheet", true},
                                  {"reverse", false},        {"widgetcount", false},
                                  {"nograb", false},         {"dograb", false},
                                  {"sync", false},           {"qmljsdebugger", false}};

enum class Asked { window, help, version, wrong };

// What the arguments ask for; wrong names the first argument that is no option of the program's
// or Qt's.
Asked whatisasked(int argc, char** argv, std::string_view& wrong) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || word == "--help") {
            return Asked::help;
        }
        if (word == "-v" || word == "-V" || word == "--version") {
            return Asked::version;
        }
        // Qt takes its options after one dash or two, and a style or style sheet as -style=NAME.
        std::string_view name = word;
        if (name.starts_with("--")) {
            name.remove_prefix(2);
        } else if (name.starts_with('-')) {
            name.remove_prefix(1);
        } else {
            name = {};
        }
        const std::string_view stem = name.substr(0, name.find('='));
        const auto found = std::find_if(std::begin(qtoptions), std::end(qtoptions),
                                        [&](const QtOption& o) { return o.name == stem; });
        const bool givenvalue = stem.size() < name.size();
        if (name.empty() || found == std::end(qtoptions) ||
            (givenvalue && stem != "style" && stem != "stylesheet" && stem != "qmljsdebugger")) {
            wrong = word;
            return Asked::wrong;
        }
        if (found->value && !givenvalue) {
            if (i + 1 == argc) {
                wrong = word;
                return Asked::wrong;
            }
            ++i;
        }
    }
    return Asked::window;
}

// Qt ends the program with an abort when it can open no display, after a few messages that tell
// the user to reinstall it. While the application starts, its messages are held here: a failure
// ends the program with a plain message and status 1, and otherwise they are handed on.
QtMessageHandler qtmessages = nullptr;
bool starting = true;
QList<std::pair<QtMsgType, QString>> held;

void startmessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!starting) {
        qtmessages(type, context, message);
        return;
    }
    if (type != QtFatalMsg) {
        held.append({type, message});
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr,
                 "%s: the window needs a display and none could be opened (%s)\n"
                 "talvo-logutil-cli reads and writes the same files without one.\n",
                 program,
                 display.isEmpty() ? "DISPLAY is not set" : ("DISPLAY is " + display).constData());
    std::_Exit(1);
}

void started() {
    starting = false;
    qInstallMessageHandler(qtmessages);
    for (const auto& [type, message] : std::as_const(held)) {
        qtmessages(type, QMessageLogContext(), message);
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

}  // namespace

int main(int argc, char** argv) {
    // Help and the version need no display, so they are answered before Qt looks for one.
    std::string_view wrong;
    switch (whatisasked(argc, argv, wrong)) {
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
    qtmessages = qInstallMessageHandler(&startmessages);
    QApplication app(argc, argv);
    started();
    // What Qt left of the arguments is none of its options either, as in -platform=NAME.
    if (argc > 1) {
        return usage(argv[1]);
    }
    QApplication::setApplicationName(QStringLiteral("Talvo Server Log Utility"));
    QApplication::setApplicationVersion(QStringLiteral(LOGUTIL_VERSION));
    // Names the installed menu entry, so that a desktop shows its icon for the running window.
    QGuiApplication::setDesktopFileName(QStringLiteral("talvo-logutil"));
    Main window;
    window.show();
    return QApplication::exec();
}
