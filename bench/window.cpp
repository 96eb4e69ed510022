// The window's Display commands timed in the real window: a click of Display Logged Values or
// Display IP List against a bare QPlainTextEdit::setPlainText of the same two texts, each into
// empty boxes of the same size and each followed by the events it leaves for the event loop.

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "measure.hpp"
#include "recorder.hpp"
#include "window.hpp"
#include "window/codepage.hpp"
#include "window/listboxview.hpp"
#include "window/main.hpp"

namespace logutil::bench {

namespace {

template <typename Kind>
Kind* control(const QWidget& window, const char* name) {
    auto* found = window.findChild<Kind*>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::fprintf(stderr, "logutil_bench: the window has no control named %s\n", name);
        std::exit(1);
    }
    return found;
}

// What a box shows for pairs: one text a line.
QString shown(const StringSequence& texts, std::int32_t count) {
    std::string joined;
    for (std::int32_t i = 0; i < count; ++i) {
        joined += texts[i];
        joined += '\n';
    }
    return fromcodepage(joined);
}

struct Timing {
    Measured display;
    Measured bare;
};

// The second of two rounds, so that neither way pays alone for what the first use of the
// widgets and fonts costs.
Timing timedisplay(Main& window, QPushButton* button, const StringSequence& aliases,
                   const StringSequence& addresses, std::int32_t count) {
    ListBoxView* aliasbox = control<ListBoxView>(window, "aliaswindow");
    ListBoxView* addressbox = control<ListBoxView>(window, "ipwindow");
    const QString aliastext = shown(aliases, count);
    const QString addresstext = shown(addresses, count);

    // Boxes like the window's, beside it.
    QWidget bare;
    auto* barealiases = new QPlainTextEdit(&bare);
    auto* bareaddresses = new QPlainTextEdit(&bare);
    barealiases->setGeometry(aliasbox->geometry());
    bareaddresses->setGeometry(addressbox->geometry());
    for (QPlainTextEdit* box : {barealiases, bareaddresses}) {
        box->setReadOnly(true);
    }
    bare.resize(window.size());
    bare.show();

    const auto empty = [](auto* a, auto* b) {
        if constexpr (std::is_same_v<decltype(a), ListBoxView*>) {
            a->setrows(StringSequence(), 0);
            b->setrows(StringSequence(), 0);
        } else {
            a->setPlainText(QString());
            b->setPlainText(QString());
        }
        QApplication::processEvents();
    };
    Timing timing{};
    for (int round = 0; round < 2; ++round) {
        empty(aliasbox, addressbox);
        timing.display = measure([&] {
            button->click();
            QApplication::processEvents();
        });
        if (aliasbox->toPlainText() != aliastext || addressbox->toPlainText() != addresstext) {
            std::fprintf(stderr, "logutil_bench: the window shows other pairs than it holds\n");
            std::exit(1);
        }
        empty(barealiases, bareaddresses);
        timing.bare = measure([&] {
            barealiases->setPlainText(aliastext);
            bareaddresses->setPlainText(addresstext);
            QApplication::processEvents();
        });
    }
    return timing;
}

void report(const char* name, const Measured& m, std::int32_t count) {
    std::printf("result %s %.6f %ld %d\n", name, m.seconds, m.peakkb, count);
}

}  // namespace

int runwindow(int argc, char** argv, const std::string& log, const std::string& list) {
    QApplication application(argc, argv);
    ScriptedDialogs dialogs;
    Main window(dialogs);
    window.show();
    QApplication::processEvents();

    control<QLineEdit>(window, "logfilepathwindow")->setText(QString::fromLocal8Bit(log));
    control<QLineEdit>(window, "iplistpathwindow")->setText(QString::fromLocal8Bit(list));
    control<QPushButton>(window, "logopenbutton")->click();
    control<QPushButton>(window, "listopenbutton")->click();
    QApplication::processEvents();
    const Workspace& w = window.workspace();
    if (!dialogs.messages.empty() || w.logloaded != 1 || w.listloaded != 1) {
        std::fprintf(stderr, "logutil_bench: the window did not load both files%s%s\n",
                     dialogs.messages.empty() ? "" : ": ",
                     dialogs.messages.empty() ? "" : dialogs.messages[0].c_str());
        return 1;
    }

    const Timing logged = timedisplay(window, control<QPushButton>(window, "displaylogval"),
                                      w.loggedaliases, w.loggedips, w.loggedcount);
    const Timing listed = timedisplay(window, control<QPushButton>(window, "displaylist"),
                                      w.listaliases, w.listips, w.listcount);
    report("displayloggedvalues", logged.display, w.loggedcount);
    report("plaintextlogged", logged.bare, w.loggedcount);
    report("displayiplist", listed.display, w.listcount);
    report("plaintextlist", listed.bare, w.listcount);
    return 0;
}

}  // namespace logutil::bench
