// The window's list boxes timed in the real window against bare QPlainTextEdits given the same
// texts by setPlainText: Display Logged Values, Display IP List and Search IP List by alias from
// the click to the first paint of both boxes; the memory that showing the IP list adds; scrolling
// to the end and back; and selecting all rows and copying them. And typing a path into a folder
// of many files: the longest time the window stops answering while the names are read.

#include <fcntl.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "measure.hpp"
#include "recorder.hpp"
#include "support/window.hpp"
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

[[noreturn]] void failwith(const char* what) {
    std::fprintf(stderr, "logutil_bench: %s\n", what);
    std::exit(1);
}

// What a box shows for pairs: one text a line.
QString shown(const StringSequence& texts, std::int32_t count) {
    std::string joined;
    for (std::int32_t i = 0; i < count; ++i) {
        joined += texts[static_cast<std::size_t>(i)];
        joined += '\n';
    }
    return fromcodepage(joined);
}

// The memory the process holds now, in KiB.
long residentkb() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Notes the paint of each of two widgets, so that a timing ends when both have painted.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* a, QWidget* b) : watched_{a, b} {
        a->installEventFilter(this);
        b->installEventFilter(this);
    }

    // Runs the event loop until both have painted since the call began, or the one given.
    template <typename Call>
    Measured timed(Call call, const QObject* only = nullptr) {
        painted_.clear();
        return measure([&] {
            call();
            QElapsedTimer bound;
            bound.start();
            while (only != nullptr ? painted_.count(only) == 0
                                   : painted_.size() < watched_.size()) {
                QApplication::processEvents();
                if (bound.elapsed() > 600000) {
                    failwith("the boxes were not painted within ten minutes");
                }
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted_.insert(watched);
        }
        return false;
    }

private:
    std::set<const QObject*> watched_;
    std::set<const QObject*> painted_;
};

void press(QWidget* box, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(box, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(box, &up);
}

// Both kinds of box, side by side: the window's, and bare text boxes of the same size beside it.
struct Boxes {
    ListBoxView* aliases;
    ListBoxView* addresses;
    QWidget bare;
    QPlainTextEdit* barealiases;
    QPlainTextEdit* bareaddresses;
    PaintWatch ours;
    PaintWatch theirs;

    explicit Boxes(const Main& window)
        : aliases(control<ListBoxView>(window, "aliaswindow")),
          addresses(control<ListBoxView>(window, "ipwindow")),
          barealiases(new QPlainTextEdit(&bare)),
          bareaddresses(new QPlainTextEdit(&bare)),
          ours(aliases->viewport(), addresses->viewport()),
          theirs(barealiases->viewport(), bareaddresses->viewport()) {
        barealiases->setGeometry(aliases->geometry());
        bareaddresses->setGeometry(addresses->geometry());
        for (QPlainTextEdit* box : {barealiases, bareaddresses}) {
            box->setReadOnly(true);
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        bare.resize(window.size());
        bare.show();
    }

    void empty() {
        aliases->setrows(StringSequence(), 0);
        addresses->setrows(StringSequence(), 0);
        barealiases->setPlainText(QString());
        bareaddresses->setPlainText(QString());
        QApplication::processEvents();
    }
};

struct Timing {
    Measured display;
    Measured bare;
};

// The second of two rounds, so that neither way pays alone for what the first use of the
// widgets and fonts costs. show runs the command; the bare boxes get the texts it showed.
template <typename Show>
Timing timedisplay(Boxes& boxes, Show show, const QString& aliastext, const QString& addresstext) {
    Timing timing{};
    for (int round = 0; round < 2; ++round) {
        boxes.empty();
        timing.display = boxes.ours.timed(show);
        if (boxes.aliases->toPlainText() != aliastext ||
            boxes.addresses->toPlainText() != addresstext) {
            failwith("the window shows other pairs than it holds");
        }
        boxes.empty();
        timing.bare = boxes.theirs.timed([&] {
            boxes.barealiases->setPlainText(aliastext);
            boxes.bareaddresses->setPlainText(addresstext);
        });
    }
    return timing;
}

// To the last row and back to the first by the keyboard, each step painted in the box itself
// (a linked list box paints its partner too, which the time includes).
template <typename Box>
Measured timescroll(Box* box, PaintWatch& watch) {
    box->setFocus();
    return measure([&] {
        watch.timed([&] { press(box, Qt::Key_End, Qt::ControlModifier); }, box->viewport());
        watch.timed([&] { press(box, Qt::Key_Home, Qt::ControlModifier); }, box->viewport());
    });
}

// Ctrl+A, then Ctrl+C; the clipboard must then hold what the box shows.
template <typename Box>
Measured timecopy(Box* box, const QString& expected) {
    QGuiApplication::clipboard()->clear();
    const Measured m = measure([&] {
        press(box, Qt::Key_A, Qt::ControlModifier);
        press(box, Qt::Key_C, Qt::ControlModifier);
    });
    if (QGuiApplication::clipboard()->text() != expected) {
        failwith("the copy of all rows differs from what the box shows");
    }
    return m;
}

// The longest time the event loop went without running a timer that is due every few
// milliseconds: how long the window stopped answering at a time.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(5);
    }
    qint64 longest() const { return std::max(longest_, since_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Runs the event loop for that long, or until done says so; false when the time ran out.
template <typename Done>
bool waitfor(Done done, qint64 ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void type(QWidget* box, char key) {
    const QString text{QLatin1Char(key)};
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(box, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(box, &up);
}

void report(const char* name, const Measured& m, std::int32_t count) {
    std::printf("result %s %.6f %ld %d\n", name, m.seconds, m.peakkb, count);
}

// For a memory figure the peak field holds the KiB added instead.
void reportmemory(const char* name, long addedkb, std::int32_t count) {
    std::printf("result %s 0 %ld %d\n", name, addedkb, count);
}

}  // namespace

int runfolder(int argc, char** argv, const std::string& folder, std::int32_t count) {
    if (count < 1) {
        failwith("a folder of no files offers nothing to type into");
    }
    // Empty files named entry000000.log and on, made once and kept from run to run.
    std::filesystem::create_directories(folder);
    for (std::int32_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry%06d.log", static_cast<int>(i));
        const std::string path = folder + "/" + name;
        const int file = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        if (file < 0) {
            failwith("cannot make the files of the folder");
        }
        ::close(file);
    }
    QApplication application(argc, argv);
    ScriptedDialogs dialogs;
    Main window(dialogs);
    window.show();
    window.activateWindow();
    waitfor([&] { return window.isActiveWindow(); }, 5000);
    auto* edit = control<QLineEdit>(window, "logfilepathwindow");
    edit->setFocus();
    edit->setText(QDir::toNativeSeparators(QString::fromLocal8Bit(folder)));
    QCompleter* completer = edit->completer();

    // The names that begin as the last one does up to its thousands are offered.
    char last[32];
    std::snprintf(last, sizeof last, "entry%06d", static_cast<int>(count - 1));
    const std::string typed = std::string("/") + std::string(last, 8);
    const std::int32_t first = (count - 1) / 1000 * 1000;
    const std::int32_t offered = std::min<std::int32_t>(count - first, 1000);
    const StallMeter meter;
    QElapsedTimer took;
    took.start();
    for (const char key : typed) {
        type(edit, key);
        waitfor([] { return false; }, 20);
    }
    const bool shown = waitfor(
        [&] { return completer->popup()->isVisible() && completer->completionCount() == offered; },
        60000);
    const qint64 longest = meter.longest();
    char firstname[32];
    std::snprintf(firstname, sizeof firstname, "entry%06d.log", static_cast<int>(first));
    if (!shown ||
        completer->completionModel()->index(0, 0).data().toString() != QLatin1String(firstname)) {
        failwith("typing in the folder did not offer the names it holds");
    }
    report("typingfolder", Measured{static_cast<double>(longest) / 1000, 0, 0}, count);
    report("typingfolderoffered", Measured{static_cast<double>(took.elapsed()) / 1000, 0, 0},
           offered);
    return 0;
}

int runwindow(int argc, char** argv, const std::string& log, const std::string& list,
              const std::string& part) {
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
    const testing::WorkspaceAccess::Fields w = testing::state(window);
    if (!dialogs.messages.empty() || w.logloaded != 1 || w.listloaded != 1) {
        std::fprintf(stderr, "logutil_bench: the window did not load both files%s%s\n",
                     dialogs.messages.empty() ? "" : ": ",
                     dialogs.messages.empty() ? "" : dialogs.messages[0].c_str());
        return 1;
    }
    Boxes boxes(window);
    QApplication::processEvents();

    const auto clicker = [](QPushButton* button) { return [button] { button->click(); }; };
    const Timing logged =
        timedisplay(boxes, clicker(control<QPushButton>(window, "displaylogval")),
                    shown(w.loggedaliases, w.loggedcount), shown(w.loggedips, w.loggedcount));

    // The search by alias: the pairs whose alias holds the part, in the order the window shows.
    std::int32_t found = 0;
    for (std::int32_t i = 0; i < w.listcount; ++i) {
        found += std::string_view(w.listaliases[static_cast<std::size_t>(i)]).find(part) !=
                 std::string_view::npos;
    }
    control<QRadioButton>(window, "Option2")->click();
    QPushButton* search = control<QPushButton>(window, "searchbutton");
    dialogs.answers = {part};
    search->click();
    if (boxes.addresses->count() != found || !dialogs.messages.empty()) {
        failwith("the window's search found other pairs than the list holds");
    }
    // The same results given to both boxes without the search: the boxes' share of it.
    StringSequence foundalias;
    StringSequence foundaddress;
    for (std::int32_t i = 0; i < found; ++i) {
        foundalias.push_back(boxes.aliases->row(i));
        foundaddress.push_back(boxes.addresses->row(i));
    }
    const QString foundaliases = boxes.aliases->toPlainText();
    const QString foundaddresses = boxes.addresses->toPlainText();
    const Timing searched = timedisplay(
        boxes,
        [&] {
            dialogs.answers = {part};
            search->click();
        },
        foundaliases, foundaddresses);
    const Timing shownfound = timedisplay(
        boxes,
        [&] {
            window.setlist(ListBox::aliaswindow, foundalias, found);
            window.setlist(ListBox::ipwindow, foundaddress, found);
        },
        foundaliases, foundaddresses);

    const QString aliastext = shown(w.listaliases, w.listcount);
    const QString addresstext = shown(w.listips, w.listcount);
    const Timing listed = timedisplay(boxes, clicker(control<QPushButton>(window, "displaylist")),
                                      aliastext, addresstext);

    // What showing the list adds to what the process holds, both ways, from empty boxes.
    boxes.empty();
    long before = residentkb();
    boxes.ours.timed(clicker(control<QPushButton>(window, "displaylist")));
    const long ouraddedkb = residentkb() - before;
    const Measured ourscroll = timescroll(boxes.aliases, boxes.ours);
    const Measured ourcopy = timecopy(boxes.aliases, aliastext);

    before = residentkb();
    boxes.theirs.timed([&] {
        boxes.barealiases->setPlainText(aliastext);
        boxes.bareaddresses->setPlainText(addresstext);
    });
    const long bareaddedkb = residentkb() - before;
    const Measured barescroll = timescroll(boxes.barealiases, boxes.theirs);
    const Measured barecopy = timecopy(boxes.barealiases, aliastext);

    report("displayloggedvalues", logged.display, w.loggedcount);
    report("plaintextlogged", logged.bare, w.loggedcount);
    report("displayiplist", listed.display, w.listcount);
    report("plaintextlist", listed.bare, w.listcount);
    report("displaysearch", searched.display, found);
    report("plaintextsearch", searched.bare, found);
    report("showsearch", shownfound.display, found);
    reportmemory("memorylist", ouraddedkb, w.listcount);
    reportmemory("memoryplaintext", bareaddedkb, w.listcount);
    report("scrolllist", ourscroll, w.listcount);
    report("scrollplaintext", barescroll, w.listcount);
    report("copylist", ourcopy, w.listcount);
    report("copyplaintext", barecopy, w.listcount);
    return 0;
}

}  // namespace logutil::bench
