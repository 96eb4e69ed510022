/*
 * Drives the main window the way a user does, typing paths and clicking buttons, options and
 * labels, then compares list boxes, status line, enabled buttons, messages and files with what
 * each command should leave. CommandsTest holds a temporary folder and the loading helpers; a path
 * has to be in its box before the open button is clicked, and Over-Write is tested after both
 * files are loaded and combined. Searches, option clicks and busy cursor cases run from tables of
 * values. The busy cursor cases build their own window, because the dialogs that record the cursor
 * must be handed to it when it is constructed.
 */
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <functional>
#include <optional>

#include "runtime/filelock.hpp"
#include "support/compress.hpp"
#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// Five lines of a server log: three accepted, one twice; a map change; one with no "(" at 20.
constexpr const char* serverlog =
    "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
    "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r\n"
    "[21:04:12] Server: (map changed)\r\n"
    "[21:05:30] (Sparrow connected from 192.0.2.17)\r\n"
    "[21:06:02] Server: (Sparrow connected from 192.0.2.17)\r\n";

// An IP list of four entries; 10.1 is the leading part of two addresses, not of 110.1.2.3.
constexpr const char* iplist =
    "Sparrow, 192.0.2.17\r\n"
    "Kestrel, 10.1.2.3\r\n"
    "Heron, 10.100.5.6\r\n"
    "Bobby, 110.1.2.3\r\n";

// The texts a label showed on screen, one for each time it was painted while recording.
class PaintedTexts : public QObject {
public:
    // The label is watched, not owned, so it has to outlive the recorder. Qt drops the event
    // filter by itself when the recorder is destroyed.
    explicit PaintedTexts(QLabel* label) : label_(label) { label_->installEventFilter(this); }
    // Off at first, so that paints caused by setting up the test do not get into the list.
    bool recording = false;
    std::vector<std::string> texts;

protected:
    // A filter sees the paint event before the label handles it, so text() is what is about to be
    // drawn. A text that is set and replaced with no paint in between leaves no entry, which is
    // how a stage the user could not have seen makes a test fail.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (recording && watched == label_ && event->type() == QEvent::Paint) {
            texts.push_back(label_->text().toStdString());
        }
        // False lets the event go on to the label; true would swallow it and the label would not
        // be drawn.
        return false;
    }

private:
    QLabel* label_;
};

class CommandsTest : public WindowTest {
protected:
    // GoogleTest makes a new fixture object for each test, so files written here are not shared
    // between tests.
    TempDir folder;
    // Goes through the path box and the button, as a user would. It does not check that the load
    // worked, so tests use it for logs that are refused too, such as an empty one.
    void loadlog(const std::string& bytes) {
        typepath("logfilepathwindow", folder.write("server.log", bytes));
        click("logopenbutton");
    }
    void loadlist(const std::string& bytes) {
        typepath("iplistpathwindow", folder.write("iplist.txt", bytes));
        click("listopenbutton");
    }
    // The names come back in the fixed order of this table, not in the order they were enabled, so
    // expected lists must be written in the same order to compare equal.
    std::vector<std::string> enabledbuttons() const {
        std::vector<std::string> on;
        for (const char* name :
             {"logopenbutton", "listopenbutton", "displaylogval", "Combinebutton", "writebutton",
              "displaylist", "searchbutton", "resetbutton", "exitbutton"}) {
            if (control<QPushButton>(name)->isEnabled()) {
                on.emplace_back(name);
            }
        }
        return on;
    }
    // In the expected texts each item ends with a newline, the last one too, so splitting a filled
    // box at newlines gives one empty string at the end.
    QString listtext(const char* name) const { return control<ListBoxView>(name)->toPlainText(); }
    QString indicator() const { return control<QLabel>("indicator")->text(); }
};

// What can be clicked with neither a log nor a list loaded; Reset must come back to exactly this.
const std::vector<std::string> atstart = {"logopenbutton", "listopenbutton", "resetbutton",
                                          "exitbutton"};

TEST_F(CommandsTest, LoadingALogShowsEachStageAsItHappensAndEnablesDisplayLoggedValues) {
    // The path is typed here and not through loadlog, because the recorder has to be switched on
    // between the typing and the click.
    typepath("logfilepathwindow", folder.write("server.log", serverlog));
    PaintedTexts painted(control<QLabel>("indicator"));
    painted.recording = true;
    // click() runs the command before it returns, so only paints made during the load are
    // recorded. The load must therefore have the label painted at each stage; updates left to the
    // event loop would arrive after recording has stopped.
    control<QPushButton>("logopenbutton")->click();
    painted.recording = false;

    EXPECT_EQ(painted.texts,
              (std::vector<std::string>{"Opening File Please Wait..", "Log File Loaded",
                                        "Log File Sorted", "Duplicate Log Values Removed"}));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(state(window).loggedcount, 2);
    EXPECT_EQ(enabledbuttons(),
              (std::vector<std::string>{"logopenbutton", "listopenbutton", "displaylogval",
                                        "resetbutton", "exitbutton"}));
    // Loading only gathers the values; the boxes stay empty until Display Logged Values is
    // clicked.
    EXPECT_EQ(listtext("aliaswindow"), "");
    EXPECT_EQ(listtext("ipwindow"), "");
}

TEST_F(CommandsTest, DisplayLoggedValuesShowsOnePairALineSideBySide) {
    loadlog(serverlog);
    click("displaylogval");
    EXPECT_EQ(listtext("aliaswindow"), "Big Wren\nSparrow\n");
    EXPECT_EQ(listtext("ipwindow"), "198.51.100.4\n192.0.2.17\n");
    EXPECT_EQ(indicator(), "Values from Server Log");
}

TEST_F(CommandsTest, TheExampleServerLogLoadsAndShowsItsPlayers) {
    // The two strings are joined at compile time, so LOGUTIL_EXAMPLES must be defined as a string
    // literal.
    typepath("logfilepathwindow", LOGUTIL_EXAMPLES "/server.log");
    click("logopenbutton");
    click("displaylogval");
    ASSERT_TRUE(dialogs.messages.empty());
    const QStringList aliases = listtext("aliaswindow").split('\n');
    const QStringList addresses = listtext("ipwindow").split('\n');
    // "[NME]Kestrel" comes last because "[" has a higher character code than the capital letters.
    // The empty string is what follows the final newline.
    EXPECT_EQ(aliases, (QStringList{"Big Wren", "Magpie", "Osprey", "Osprey", "Sparrow",
                                    "[NME]Kestrel", ""}));
    // An assertion that stops the test, as the loop below uses positions in aliases to index
    // addresses.
    ASSERT_EQ(addresses.size(), aliases.size());
    QStringList pairs;
    // Stops one short of the end, to skip the empty string after the last newline.
    for (qsizetype i = 0; i + 1 < aliases.size(); ++i) {
        pairs << aliases[i] + ", " + addresses[i];
    }
    // The two Osprey pairs have the same alias, so the check on aliases cannot tell which address
    // came first. Sorting the joined pairs makes the comparison independent of that order, while
    // still proving that each address stands beside its own alias.
    pairs.sort();
    EXPECT_EQ(pairs, (QStringList{"Big Wren, 198.51.100.4", "Magpie, 198.51.100.77",
                                  "Osprey, 10.10.0.1", "Osprey, 203.0.113.9", "Sparrow, 192.0.2.17",
                                  "[NME]Kestrel, 10.1.2.3"}));
}

// A log that log rotation left compressed loads as its text, with the stages of any log; one
// whose compressed data is cut short is a log that could not be opened, not a shorter log.
TEST_F(CommandsTest, ACompressedLogLoadsAsItsText) {
    // All packers go through the same window, so from the second pass on, a good load is also
    // tested right after a failed one.
    for (const Packer& packer : packers) {
        SCOPED_TRACE(packer.name);
        const std::string packed = packer.pack(serverlog);
        typepath("logfilepathwindow",
                 folder.write(std::string("server.log.") + packer.name, packed));
        PaintedTexts painted(control<QLabel>("indicator"));
        painted.recording = true;
        control<QPushButton>("logopenbutton")->click();
        painted.recording = false;
        EXPECT_EQ(painted.texts,
                  (std::vector<std::string>{"Opening File Please Wait..", "Log File Loaded",
                                            "Log File Sorted", "Duplicate Log Values Removed"}));
        click("displaylogval");
        EXPECT_EQ(listtext("aliaswindow"), "Big Wren\nSparrow\n");
        EXPECT_EQ(listtext("ipwindow"), "198.51.100.4\n192.0.2.17\n");
        EXPECT_TRUE(dialogs.messages.empty());

        // Only the last five bytes are dropped, so most of the data could still be unpacked; the
        // load must refuse the whole log all the same.
        typepath("logfilepathwindow", folder.write(std::string("cut.log.") + packer.name,
                                                   packed.substr(0, packed.size() - 5)));
        click("logopenbutton");
        EXPECT_EQ(dialogs.messages,
                  std::vector<std::string>{"The Log File you have specified could not be opened, "
                                           "Please enter a different path, and retry."});
        EXPECT_EQ(state(window).logloaded, 0);
        // The next pass expects no messages after its good load, so this pass must take its own
        // away.
        dialogs.messages.clear();
    }
}

TEST_F(CommandsTest, ResetEmptiesTheWindowAndDisablesWhatTheLoadEnabled) {
    loadlog(serverlog);
    click("displaylogval");
    click("resetbutton");
    EXPECT_EQ(listtext("aliaswindow"), "");
    EXPECT_EQ(listtext("ipwindow"), "");
    EXPECT_EQ(indicator(), "");
    EXPECT_EQ(enabledbuttons(), atstart);
    // The path box goes back to its starting text; it is not left empty as the list boxes are.
    EXPECT_EQ(control<QLineEdit>("logfilepathwindow")->text(), "c:\\logs\\");
    EXPECT_EQ(state(window).loggedcount, 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

// One command and the window's state after it. Steps share a window and each starts from what the
// step before left, so inserting or moving one can change what later steps should expect.
struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> enabled;
    const char* indicator;
    // A running total, never cleared between steps: it goes to 1 at the empty log, to 2 at the
    // refused path, and stays 2 until the second empty log makes it 3.
    std::size_t messages;  // shown so far
};

TEST_F(CommandsTest, EnabledButtonsFollowEachCommand) {
    const std::vector<std::string> afterlog = {"logopenbutton", "listopenbutton", "displaylogval",
                                               "resetbutton", "exitbutton"};
    const std::vector<std::string> afterlist = {"logopenbutton", "listopenbutton", "displaylist",
                                                "searchbutton",  "resetbutton",    "exitbutton"};
    // Combinebutton and writebutton appear only in this set, since they need both a log and a
    // list.
    const std::vector<std::string> all = {"logopenbutton", "listopenbutton", "displaylogval",
                                          "Combinebutton", "writebutton",    "displaylist",
                                          "searchbutton",  "resetbutton",    "exitbutton"};
    // A refused load adds a message and leaves the status line at "Opening File Please Wait..",
    // but keeps the buttons earlier loads enabled. A log with no connection line is not refused:
    // it passes through every stage and enables Display Logged Values, though it holds no pairs.
    const std::vector<Step> steps = {
        {"a log load", [this] { loadlog(serverlog); }, afterlog, "Duplicate Log Values Removed", 0},
        {"Display Logged Values", [this] { click("displaylogval"); }, afterlog,
         "Values from Server Log", 0},
        {"an empty log", [this] { loadlog(""); }, afterlog, "Opening File Please Wait..", 1},
        {"a refused log path",
         [this] {
             typepath("logfilepathwindow", "c:\\");
             click("logopenbutton");
         },
         afterlog, "Opening File Please Wait..", 2},
        {"Reset", [this] { click("resetbutton"); }, atstart, "", 2},
        {"a log with no connection line",
         [this] { loadlog("[21:04:12] Server: (map changed)\r\n"); }, afterlog,
         "Duplicate Log Values Removed", 2},
        {"an IP list load after the log", [this] { loadlist(iplist); }, all, "IP List File Loaded",
         2},
        {"Display IP List", [this] { click("displaylist"); }, all, "Values from IP List", 2},
        {"Add IP List to Logged Values", [this] { click("Combinebutton"); }, all,
         "Combined into Logged Values", 2},
        {"Over-Write Values to IP List", [this] { click("writebutton"); }, all,
         "Combined into Logged Values", 2},
        {"Reset", [this] { click("resetbutton"); }, atstart, "", 2},
        {"an IP list load first", [this] { loadlist(iplist); }, afterlist, "IP List File Loaded",
         2},
        {"an empty log after it", [this] { loadlog(""); }, afterlist, "Opening File Please Wait..",
         3},
        {"a log load after the list", [this] { loadlog(serverlog); }, all,
         "Duplicate Log Values Removed", 3},
        {"Reset again", [this] { click("resetbutton"); }, atstart, "", 3},
    };
    for (const Step& step : steps) {
        // Names the step in a failure's output; as the checks below do not stop the test, the
        // steps after a failed one still run.
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(enabledbuttons(), step.enabled);
        EXPECT_EQ(indicator().toStdString(), step.indicator);
        EXPECT_EQ(dialogs.messages.size(), step.messages);
    }
}

// One search: the option to select, the answers typed into successive prompts, and what the window
// shows afterwards.
struct Search {
    const char* name;
    const char* option;  // clicked before the search; null keeps Option1
    // Given in order, one to a prompt. An answer that is refused must be followed by another, so
    // the last one here is the one accepted.
    std::vector<std::string> answers;
    const char* title;
    const char* aliases;
    const char* addresses;
    const char* indicator;
    std::size_t messages;
};

// GoogleTest finds this by its argument's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const Search& value, std::ostream* out) {
    *out << value.name;
}

class SearchTest : public CommandsTest, public ::testing::WithParamInterface<Search> {};

TEST_P(SearchTest, SearchesInTheModeOfTheSelectedOptionAndShowsTheMatches) {
    const Search& search = GetParam();
    // Only the list is loaded, as a search needs no log.
    loadlist(iplist);
    if (search.option != nullptr) {
        click(search.option);
    }
    dialogs.answers.assign(search.answers.begin(), search.answers.end());
    click("searchbutton");
    // Equal counts show that every answer was used: prompting went on after each refused answer
    // and stopped at the accepted one.
    EXPECT_EQ(dialogs.asked.size(), search.answers.size());
    for (const auto& [prompt, title] : dialogs.asked) {
        EXPECT_EQ(title, search.title);
    }
    EXPECT_EQ(dialogs.messages.size(), search.messages);
    EXPECT_EQ(listtext("aliaswindow"), search.aliases);
    EXPECT_EQ(listtext("ipwindow"), search.addresses);
    EXPECT_EQ(indicator(), search.indicator);
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchTest,
                         ::testing::Values(Search{"ByAddressPrefix",
                                                  nullptr,
                                                  {"10.1"},
                                                  "Search List By IP Address",
                                                  "Kestrel\nHeron\n",
                                                  "10.1.2.3\n10.100.5.6\n",
                                                  "Values from IP List Search",
                                                  0},
                                           Search{"ByAliasAfterOption2",
                                                  "Option2",
                                                  {"o"},
                                                  "Search List By Player Alias",
                                                  "Bobby\nHeron\nSparrow\n",
                                                  "110.1.2.3\n10.100.5.6\n192.0.2.17\n",
                                                  "Values from IP List Search",
                                                  0},
                                           Search{"NothingFound",
                                                  nullptr,
                                                  {"10.9"},
                                                  "Search List By IP Address",
                                                  "",
                                                  "",
                                                  "Value: 10.9 NOT FOUND IN IP LIST",
                                                  0},
                                           Search{"RefusedUntilAccepted",
                                                  nullptr,
                                                  {"", "10", "192.0.2.17"},
                                                  "Search List By IP Address",
                                                  "Sparrow\n",
                                                  "192.0.2.17\n",
                                                  "Values from IP List Search",
                                                  2}),
                         [](const ::testing::TestParamInfo<Search>& info) {
                             // GoogleTest builds the test's name from this, so names must be
                             // unique in the suite and made of letters and digits.
                             return std::string(info.param.name);
                         });

// Widgets clicked in turn on a new window, and the options expected after the last click.
struct Clicks {
    const char* name;
    std::vector<const char*> clicked;
    bool option1;
    bool option2;
};

void PrintTo(const Clicks& value, std::ostream* out) {
    *out << value.name;
}

class OptionsTest : public WindowTest, public ::testing::WithParamInterface<Clicks> {};

// Checks both the radio buttons on screen and the window's own isselected, so the two cannot drift
// apart unnoticed.
TEST_P(OptionsTest, AClickOnAnOptionOrTheLabelBesideItSelectsItAndClearsTheOther) {
    for (const char* name : GetParam().clicked) {
        click(name);
    }
    EXPECT_EQ(control<QRadioButton>("Option1")->isChecked(), GetParam().option1);
    EXPECT_EQ(control<QRadioButton>("Option2")->isChecked(), GetParam().option2);
    EXPECT_EQ(window.isselected(OptionButton::Option1), GetParam().option1);
    EXPECT_EQ(window.isselected(OptionButton::Option2), GetParam().option2);
}

// Option1 is selected at the start, so a single click on it is already a click on the selected
// option. Label5 goes with Option1 and Label6 with Option2. The last case shows that Reset, which
// clears the loaded values, leaves the search mode alone.
INSTANTIATE_TEST_SUITE_P(
    Clicked, OptionsTest,
    ::testing::Values(Clicks{"Option2", {"Option2"}, false, true},
                      Clicks{"Option2ThenOption1", {"Option2", "Option1"}, true, false},
                      Clicks{"SelectedOption1Again", {"Option1"}, true, false},
                      Clicks{"SelectedOption2Again", {"Option2", "Option2"}, false, true},
                      Clicks{"LabelSearchByAlias", {"Label6"}, false, true},
                      Clicks{"LabelSearchByIpAfterOption2", {"Option2", "Label5"}, true, false},
                      Clicks{"LabelOfTheSelectedOption1", {"Label5"}, true, false},
                      Clicks{"LabelOfTheSelectedOption2", {"Label6", "Label6"}, false, true},
                      Clicks{"LabelThenTheOtherMark", {"Label6", "Option1"}, true, false},
                      Clicks{"ResetKeepsTheChoice", {"Option2", "resetbutton"}, false, true}),
    [](const ::testing::TestParamInfo<Clicks>& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, ALabelClickedGivesItsOptionTheFocusAsAClickOnTheMarkDoes) {
    // focusWidget() gives null while no window of the application is active, so the test has to
    // wait for activation before it looks at the focus.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Label6 comes first, so that the focus has to move to Option2 and then back again to Option1.
    for (const auto& [label, option] : {std::pair{"Label6", "Option2"}, {"Label5", "Option1"}}) {
        click(label);
        EXPECT_EQ(QApplication::focusWidget(), control(option)) << label;
    }
    // The label passes the focus on and cannot take it itself.
    EXPECT_EQ(control("Label5")->focusPolicy(), Qt::NoFocus);
}

TEST_F(CommandsTest, ListBoxesCanBeSelectedAndCopiedButNotTypedInto) {
    loadlog(serverlog);
    click("displaylogval");
    auto* aliases = control<ListBoxView>("aliaswindow");
    // Keys are sent straight to the box, so it is the box that must ignore them; both typing and
    // deleting are tried.
    QTest::keyClicks(aliases, "typed");
    QTest::keyClick(aliases, Qt::Key_Backspace);
    EXPECT_EQ(aliases->toPlainText(), "Big Wren\nSparrow\n");
    QTest::keyClick(aliases, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(aliases, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Big Wren\nSparrow\n");
}

TEST_F(CommandsTest, ALongResultScrollsVertically) {
    std::string log;
    for (int i = 0; i < 200; ++i) {
        log += "[21:03:09] Server: (Player" + std::to_string(1000 + i) + " connected from 10.0.0." +
               std::to_string(i) + ")\r\n";
    }
    loadlog(log);
    click("displaylogval");
    for (const char* name : {"aliaswindow", "ipwindow"}) {
        SCOPED_TRACE(name);
        auto* list = control<ListBoxView>(name);
        EXPECT_EQ(list->count(), 200);
        // A maximum above zero means the text is taller than the visible part of the box.
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    }
}

// Another program's merge holds the list: Over-Write waits a few seconds with the busy pointer,
// then says so and leaves the list as it was; once the merge is done, it writes.
TEST_F(CommandsTest, OverWriteWhileAMergeHoldsTheListSaysTheListIsInUse) {
    loadlog(serverlog);
    loadlist(iplist);
    click("Combinebutton");
    FileLock merge;
    // Waits no time at all: nothing else should hold the new file's lock, so a failure here is a
    // broken setup and ends the test.
    ASSERT_EQ(merge.lock(folder.file("iplist.txt"), std::chrono::milliseconds(0)),
              FileLock::Outcome::locked);
    bool busy = false;
    // Runs while the message is being shown, the only moment at which the pointer of that time can
    // be seen; after the click it has been restored. busy stays false if no message comes.
    dialogs.onmessage = [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        busy = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
    };
    click("writebutton");
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"The IP List File is in use by another program, and has "
                                       "not been changed. Please retry."});
    EXPECT_TRUE(busy);
    EXPECT_EQ(TempDir::read(folder.file("iplist.txt")), iplist);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    merge.unlock();
    click("writebutton");
    // Still the one message from the refused write, so the second write showed none.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(TempDir::read(folder.file("iplist.txt")),
              "Big Wren, 198.51.100.4\r\nBobby, 110.1.2.3\r\nHeron, 10.100.5.6\r\nKestrel, "
              "10.1.2.3\r\nSparrow, 192.0.2.17\r\n");
}

// A write that worked leaves the status line's caption as it was, and says so on the button:
// its tooltip, which screen readers take as its description, gives the file's time; a write
// that failed says nothing there.
TEST_F(CommandsTest, OverWriteTellsOfTheWrittenFileOnItsButtonAndNotInTheStatusLine) {
    loadlog(serverlog);
    loadlist(iplist);
    click("Combinebutton");
    // Taken after the combining and before either write, so the check at the end covers the failed
    // write as well as the good one.
    const QString caption = indicator();
    auto* write = control<QPushButton>("writebutton");

    const std::string list = folder.file("iplist.txt");
    FileLock merge;
    ASSERT_EQ(merge.lock(list, std::chrono::milliseconds(0)), FileLock::Outcome::locked);
    // The failed write comes first, while the button has no tooltip yet; after a good write an
    // empty tooltip could not be expected so simply.
    click("writebutton");
    EXPECT_EQ(write->toolTip(), "");
    merge.unlock();

    click("writebutton");
    const std::optional<FileStamp> stamp = stampof(list);
    ASSERT_TRUE(stamp);
    // The stamp is divided by a million to turn nanoseconds into the milliseconds Qt takes:
    // 1,500,000,000 becomes 1500. The expected text uses the default locale, so the test follows
    // the settings of the machine it runs on.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(stamp->modified / 1'000'000);
    const QString told =
        "The IP List File was written at " + QLocale().toString(when, QLocale::ShortFormat) + ".";
    EXPECT_EQ(write->toolTip(), told);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(write)->text(QAccessible::Description), told);
    EXPECT_EQ(indicator(), caption);
}

// The default paths are the Windows ones: on a system without drives they name no file, and
// Load IP List makes none in the folder the program was started from.
TEST_F(CommandsTest, TheDefaultListPathMakesNoFileWhereThereAreNoDrives) {
    // Without drives, a name starting with "c:\" is an ordinary relative name, so a file made by
    // mistake would land in the working folder. Working in the empty temporary folder lets the
    // last check find it.
    const WorkingFolder working(folder.path());
    ASSERT_EQ(control<QLineEdit>("iplistpathwindow")->text(), "c:\\logs\\iplist.txt");
    // Both boxes still hold their default paths. The list is opened before the log, and the
    // messages below are expected in that order.
    click("listopenbutton");
    click("logopenbutton");
    EXPECT_EQ(dialogs.messages,
              (std::vector<std::string>{
                  "The IP List File you have specified could not be opened, Please enter a "
                  "different path, and retry.",
                  "The Log File you have specified could not be opened, Please enter a different "
                  "path, and retry."}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(CommandsTest, ExitClosesTheWindowAtOnce) {
    click("exitbutton");
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

// Records the application's cursor whenever a message is shown.
class CursorDialogs : public FakeDialogs {
public:
    // An empty optional stands for a message shown with no override cursor set.
    std::vector<std::optional<Qt::CursorShape>> cursors;
    // Reads the cursor first and then hands the text on, so messages are still recorded as in the
    // base class. The shape is copied because the cursor belongs to Qt and goes away when it is
    // restored.
    void showmessage(const std::string& text) override {
        const QCursor* cursor = QApplication::overrideCursor();
        cursors.push_back(cursor == nullptr ? std::nullopt : std::optional(cursor->shape()));
        FakeDialogs::showmessage(text);
    }
};

// One load and the number of messages it should show.
struct Load {
    const char* name;
    const char* box;
    const char* button;
    // A function and not a string, because the cases are built before the test's folder exists; it
    // writes the file, if the case needs one, when the test runs.
    std::function<std::string(const TempDir&)> path;
    std::size_t messages;
};

void PrintTo(const Load& value, std::ostream* out) {
    *out << value.name;
}

class BusyCursorTest : public ::testing::TestWithParam<Load> {};

TEST_P(BusyCursorTest, ALoadShowsTheBusyCursorAndRestoresItOnEveryWayOut) {
    // Declared before the window, which is given a reference to use, so that it is destroyed after
    // it.
    CursorDialogs dialogs;
    Main window(dialogs);
    TempDir folder;
    auto* box = control<QLineEdit>(window, GetParam().box);
    box->setText(QString::fromStdString(GetParam().path(folder)));
    control<QPushButton>(window, GetParam().button)->click();
    // Checks number and shape together: with 0 no message may be shown, and with 1 there must be
    // exactly one, shown under the wait cursor.
    EXPECT_EQ(dialogs.cursors,
              std::vector<std::optional<Qt::CursorShape>>(GetParam().messages, Qt::WaitCursor));
    // Null means each cursor set during the load was taken off again; one left over would keep the
    // whole application looking busy.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// For the log and the list alike, a good read, a refused empty path and an empty file are tried,
// as each leaves the load by another way and must restore the cursor.
INSTANTIATE_TEST_SUITE_P(
    Loads, BusyCursorTest,
    ::testing::Values(Load{"LogRead", "logfilepathwindow", "logopenbutton",
                           [](const TempDir& f) { return f.write("server.log", serverlog); }, 0},
                      Load{"LogPathRefused", "logfilepathwindow", "logopenbutton",
                           [](const TempDir&) { return std::string(); }, 1},
                      Load{"LogEmpty", "logfilepathwindow", "logopenbutton",
                           [](const TempDir& f) { return f.write("server.log", ""); }, 1},
                      Load{"LogMissing", "logfilepathwindow", "logopenbutton",
                           [](const TempDir& f) { return f.file("missing.log"); }, 1},
                      Load{"IpListRead", "iplistpathwindow", "listopenbutton",
                           [](const TempDir& f) { return f.write("iplist.txt", iplist); }, 0},
                      Load{"IpListPathRefused", "iplistpathwindow", "listopenbutton",
                           [](const TempDir&) { return std::string(); }, 1},
                      Load{"IpListEmpty", "iplistpathwindow", "listopenbutton",
                           [](const TempDir& f) { return f.write("iplist.txt", ""); }, 1}),
    [](const ::testing::TestParamInfo<Load>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace logutil::testing
