/*
 * Drives the two list boxes of the window through the clicks, keys, wheel turns and menu choices a
 * user would make, and compares what they show, select, copy and report to screen readers with
 * written-out values. Most tests write a small IP list to a temporary folder, load and display it
 * through the window's own buttons, and then act on one box and look at both, since the boxes
 * share their scroll position and their selection. Many tests are tables of steps that run in
 * order on one window, so a step may start from the selection or rows the one before it left.
 * Menus hold up the call that opens them, so a timer set beforehand deals with the menu while it
 * is open.
 */
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "pairs/sortpairs.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// An IP list of count entries, Player0000 at 10.0.0.0 and on; each text distinct.
std::string numberedlist(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        // Adding 10000 and dropping the first digit pads with zeros: 42 gives 10042 and then 0042.
        // This holds up to 9999; from 10000 on the names would repeat.
        const std::string number = std::to_string(10000 + i).substr(1);
        // The last two parts count in base 256, so entry 300 gets 10.0.1.44.
        list += "Player" + number + ", 10.0." + std::to_string(i / 256) + "." +
                std::to_string(i % 256) + "\r\n";
    }
    return list;
}

// Gives each test both boxes and the ways to fill, click, read and open a menu on them.
class ListBoxesTest : public WindowTest {
protected:
    TempDir folder;
    // The boxes belong to the window; these are only borrowed pointers.
    ListBoxView* aliases = nullptr;
    ListBoxView* addresses = nullptr;

    void SetUp() override {
        WindowTest::SetUp();
        aliases = control<ListBoxView>("aliaswindow");
        addresses = control<ListBoxView>("ipwindow");
    }

    // Loads and displays a list by the route a user takes. Loading alone changes no rows, so the
    // display button has to follow. The path field is set first because the load reads the file
    // named there.
    void showlist(const std::string& list) {
        control<QLineEdit>("iplistpathwindow")
            ->setText(QString::fromStdString(folder.write("iplist.txt", list)));
        click("listopenbutton");
        // A failed assertion leaves this function only; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
        click("displaylist");
    }

    // A click in the middle of a row that is on screen.
    static void clickrow(ListBoxView* box, std::int32_t row, Qt::KeyboardModifiers modifiers = {}) {
        // An empty rectangle stands for a row that is scrolled out of view, and its centre would
        // be no place to click. The rectangle is in the viewport's coordinates, so the click goes
        // to the viewport and not to the box.
        const QRect place = box->rowrect(row);
        ASSERT_FALSE(place.isEmpty()) << "row " << row << " is off screen";
        QTest::mouseClick(box->viewport(), Qt::LeftButton, modifiers, place.center());
    }

    // Lists the selected rows in the order the selection visits them; the tests compare this with
    // ascending lists, so that order matters.
    static std::vector<std::int32_t> selected(const ListBoxView* box) {
        std::vector<std::int32_t> rows;
        box->selection().foreachselected([&rows](std::int32_t i) { rows.push_back(i); });
        return rows;
    }

    // Opens the box's context menu on a row and picks the entry of that caption.
    static void choose(ListBoxView* box, std::int32_t row, const QString& caption,
                       QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse) {
        // Collects the captions the menu offered, for the check at the end and for its failure
        // message.
        QString seen;
        // Set before the event is sent, because the menu runs an event loop of its own and the
        // call that opens it does not return until it closes. The timer fires inside that loop.
        QTimer::singleShot(50, [&seen, caption] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                seen += action->text() + ";";
                // The ampersand marks the shortcut letter and is no part of the caption. It is
                // removed from a copy, so the menu's own text stays as it is. A disabled entry is
                // not picked, and the menu is then closed below.
                if (action->text().remove('&') == caption && action->isEnabled()) {
                    menu->setActiveAction(action);
                    // Return on the active entry triggers it and closes the menu, as it would for
                    // a user.
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            // Without this a menu that lacks the entry, or has it disabled, would stay open and
            // the test would hang.
            menu->close();
        });
        const QPoint at = box->rowrect(row).center();
        // For a mouse event the position decides which row is meant. For a keyboard event it is
        // only where the event says it happened.
        QContextMenuEvent event(reason, at, box->viewport()->mapToGlobal(at));
        QApplication::sendEvent(box->viewport(), &event);
        // Checks that the menu listed the caption, enabled or not; whether choosing it had an
        // effect is left to the caller.
        EXPECT_TRUE(seen.remove('&').contains(caption)) << seen.toStdString();
    }
};

TEST_F(ListBoxesTest, EachCommandShowsExactlyTheRowsItWroteAndResetEmptiesBoth) {
    // The bytes C1 and C2 are accented capitals in the single-byte encoding of the log, so the
    // expected names below are their Unicode forms.
    const std::string log =
        "[21:03:09] Server: (\xC1rmor connected from 192.0.2.17)\r\n"
        "[21:03:41] Server: (\xC2rmor connected from 198.51.100.4)\r\n";
    control<QLineEdit>("logfilepathwindow")
        ->setText(QString::fromStdString(folder.write("server.log", log)));
    click("logopenbutton");
    struct Shown {
        const char* what;
        std::function<void()> act;
        std::vector<QString> aliases;
        std::vector<QString> addresses;
    };
    // The steps share one window: the search works on the list that the second step loaded, and
    // the reset clears what the search left.
    const std::vector<Shown> steps = {
        {"Display Logged Values",
         [this] { click("displaylogval"); },
         {QString::fromUtf8("\u00C1rmor"), QString::fromUtf8("\u00C2rmor")},
         {"192.0.2.17", "198.51.100.4"}},
        {"Display IP List",
         [this] { showlist("Kestrel, 10.1.2.3\r\nHeron, 10.100.5.6\r\nBobby, 110.1.2.3\r\n"); },
         {"Kestrel", "Heron", "Bobby"},
         {"10.1.2.3", "10.100.5.6", "110.1.2.3"}},
        {"Search IP List",
         [this] {
             dialogs.answers = {"10.1"};
             click("searchbutton");
         },
         {"Kestrel", "Heron"},
         {"10.1.2.3", "10.100.5.6"}},
        {"Reset", [this] { click("resetbutton"); }, {}, {}},
    };
    for (const Shown& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        for (const auto& [box, rows] :
             {std::pair{aliases, step.aliases}, {addresses, step.addresses}}) {
            // The rows are read one by one and also joined, each with a line end, so that the
            // box's plain text can be held against the same rows.
            std::vector<QString> shown;
            QString text;
            for (std::int32_t i = 0; i < box->count(); ++i) {
                shown.push_back(box->rowtext(i));
                text += box->rowtext(i) + '\n';
            }
            EXPECT_EQ(shown, rows);
            EXPECT_EQ(box->property("plainText").toString(), text);
            // New rows start at the top with nothing selected, whatever the box showed before.
            EXPECT_EQ(box->firstrow(), 0);
            EXPECT_TRUE(selected(box).empty());
        }
    }
}

// A box keeps its own copy: a later change of the workspace's sequence leaves the rows alone.
TEST_F(ListBoxesTest, ABoxKeepsTheRowsItWasGivenWhenTheSequenceChanges) {
    StringSequence texts = {"one", "two", "three"};
    // The count is smaller than the sequence, so the third text must stay out of the box.
    aliases->setrows(texts, 2);
    texts.set(0, "changed");
    texts.clear();
    EXPECT_EQ(aliases->toPlainText(), "one\ntwo\n");
    // A count beyond the sequence shows the slots there are.
    aliases->setrows(StringSequence{"a"}, 5);
    EXPECT_EQ(aliases->count(), 1);
}

// One way of scrolling: which box it acts on, and the action itself.
struct Scroll {
    const char* name;
    bool fromaliases;
    std::function<void(ListBoxView*)> scroll;
};

// GoogleTest finds this through the namespace of Scroll and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const Scroll& value, std::ostream* out) {
    *out << value.name;
}

class ScrollTest : public ListBoxesTest, public ::testing::WithParamInterface<Scroll> {};

TEST_P(ScrollTest, ScrollingOneBoxScrollsTheOtherToTheSameFirstRow) {
    showlist(numberedlist(500));
    ListBoxView* from = GetParam().fromaliases ? aliases : addresses;
    ListBoxView* other = GetParam().fromaliases ? addresses : aliases;
    // The ways that use keys act on the box with the focus, as they would for a user.
    from->setFocus();
    GetParam().scroll(from);
    // Without this a scroll that did nothing would pass, as both boxes would still agree on row 0.
    EXPECT_GT(from->firstrow(), 0);
    EXPECT_EQ(other->firstrow(), from->firstrow());
    const QPoint top(2, 2);
    EXPECT_EQ(other->rowat(top), from->rowat(top));
    // Ties the scroll position to the text really shown there. Adding 1000 keeps the leading
    // zeros: first row 7 gives 1007 and so 007, the end of Player0007. Three digits are enough for
    // 500 rows.
    EXPECT_EQ(aliases->rowtext(aliases->rowat(top)).right(3),
              QString::number(1000 + from->firstrow()).right(3));
}

void wheel(ListBoxView* box, int notches) {
    const QPoint at = box->viewport()->rect().center();
    // The angle delta counts 120 for each notch, and a negative one scrolls towards the end. The
    // pixel delta is left null, so the box has the angle alone to go by.
    QWheelEvent event(at, box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &event);
}

// Runs the test above once for each way. The last argument makes the name part of the test's name,
// so names may hold only letters, digits and underscores, and each must be different.
INSTANTIATE_TEST_SUITE_P(
    Ways, ScrollTest,
    ::testing::Values(Scroll{"WheelInTheAliases", true, [](ListBoxView* box) { wheel(box, 10); }},
                      Scroll{"WheelInTheAddresses", false,
                             [](ListBoxView* box) { wheel(box, 10); }},
                      Scroll{"BarOfTheAliases", true,
                             [](ListBoxView* box) { box->verticalScrollBar()->setValue(321); }},
                      Scroll{"BarOfTheAddresses", false,
                             [](ListBoxView* box) { box->verticalScrollBar()->setValue(321); }},
                      Scroll{"PageDownInTheAliases", true,
                             [](ListBoxView* box) {
                                 QTest::keyClick(box, Qt::Key_PageDown);
                                 QTest::keyClick(box, Qt::Key_PageDown);
                             }},
                      Scroll{"EndInTheAddresses", false,
                             [](ListBoxView* box) { QTest::keyClick(box, Qt::Key_End); }}),
    [](const ::testing::TestParamInfo<Scroll>& info) { return std::string(info.param.name); });

TEST_F(ListBoxesTest, SelectingRowsInOneBoxSelectsTheSameRowsInTheOther) {
    showlist(numberedlist(50));
    // Page Down moves a page of rows, whatever the box's height holds.
    const std::int32_t page = addresses->verticalScrollBar()->pageStep();
    // The earlier steps use small row numbers and expect them on screen without scrolling, so a
    // page must hold more than a handful of rows.
    ASSERT_GT(page, 5);
    std::vector<std::int32_t> everyrow;
    for (std::int32_t i = 0; i < 50; ++i) {
        everyrow.push_back(i);
    }
    // What the step does, the rows selected in both boxes after it, and the current row, which
    // need not be a selected one.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::int32_t> rows;
        std::int32_t current;
    };
    // Each step starts from the selection before it, and the boxes take turns, so the anchor and
    // the current row must be shared too. The click on 3 sets the anchor and Shift-click on 6
    // selects 3 to 6. Ctrl-click on 4 takes that row out but still makes it current. After
    // Ctrl-click on 9, Down selects 10 alone, which is then the anchor for both Shift steps.
    // Ctrl+A selects every row and leaves the current row at 3, where the drag ended.
    const std::vector<Step> steps = {
        {"click", [this] { clickrow(aliases, 3); }, {3}, 3},
        {"Shift-click", [this] { clickrow(addresses, 6, Qt::ShiftModifier); }, {3, 4, 5, 6}, 6},
        {"Ctrl-click", [this] { clickrow(aliases, 4, Qt::ControlModifier); }, {3, 5, 6}, 4},
        {"Ctrl-click again",
         [this] { clickrow(addresses, 9, Qt::ControlModifier); },
         {3, 5, 6, 9},
         9},
        {"Down", [this] { QTest::keyClick(addresses, Qt::Key_Down); }, {10}, 10},
        {"Shift+Up twice",
         [this] {
             // The current end moves from 10 to 9 and then to 8, while the anchor stays at 10.
             QTest::keyClick(aliases, Qt::Key_Up, Qt::ShiftModifier);
             QTest::keyClick(aliases, Qt::Key_Up, Qt::ShiftModifier);
         },
         {8, 9, 10},
         8},
        {"Shift+Home",
         [this] { QTest::keyClick(aliases, Qt::Key_Home, Qt::ShiftModifier); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         0},
        {"Home", [this] { QTest::keyClick(addresses, Qt::Key_Home); }, {0}, 0},
        {"Page Down", [this] { QTest::keyClick(addresses, Qt::Key_PageDown); }, {page}, page},
        {"End", [this] { QTest::keyClick(aliases, Qt::Key_End); }, {49}, 49},
        {"a drag",
         [this] {
             // End has scrolled the box down; back at the top, rows 1 and 3 are on screen and have
             // rectangles to press and release in.
             aliases->verticalScrollBar()->setValue(0);
             QTest::mousePress(aliases->viewport(), Qt::LeftButton, {},
                               aliases->rowrect(1).center());
             QTest::mouseMove(aliases->viewport(), aliases->rowrect(3).center());
             QTest::mouseRelease(aliases->viewport(), Qt::LeftButton, {},
                                 aliases->rowrect(3).center());
         },
         {1, 2, 3},
         3},
        {"Ctrl+A", [this] { QTest::keyClick(addresses, Qt::Key_A, Qt::ControlModifier); }, everyrow,
         3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(aliases->selection().current(), step.current);
        EXPECT_EQ(selected(aliases), step.rows);
        EXPECT_EQ(selected(addresses), step.rows);
        // A key or click that moves the current row must also bring it into view, in the box that
        // followed as well.
        const std::int32_t current = aliases->selection().current();
        EXPECT_FALSE(aliases->rowrect(current).isEmpty()) << "the current row is off screen";
        EXPECT_EQ(aliases->firstrow(), addresses->firstrow());
    }
}

TEST_F(ListBoxesTest, CopyPutsTheSelectedRowsOnTheClipboardOneALine) {
    // The byte 80 is the euro sign in Windows-1252, and C1 is an accented capital A, so a copy
    // must give the decoded text and not the bytes.
    showlist("Kestrel, 10.1.2.3\r\n\x80uro \xC1rmor, 10.100.5.6\r\nBobby, 110.1.2.3\r\n");
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Copy {
        const char* what;
        std::function<void()> act;
        QString copied;
    };
    const QString euro = QString::fromUtf8("\u20ACuro \u00C1rmor");
    // Several rows are copied with a line end after each, the last one included, while a single
    // row has none. Pairs are joined with a comma and a space whichever box they are copied from.
    // The second step makes no selection and relies on the row the first one clicked in the other
    // box.
    const std::vector<Copy> copies = {
        {"one row by Ctrl+C, with no line end",
         [this] {
             clickrow(addresses, 1);
             QTest::keyClick(addresses, Qt::Key_C, Qt::ControlModifier);
         },
         "10.100.5.6"},
        {"the same row of the other box",
         [this] {
             // The focus is set by call and not by a click, which would replace the selection.
             aliases->setFocus();
             QTest::keyClick(aliases, Qt::Key_C, Qt::ControlModifier);
         },
         euro},
        {"several rows by the menu",
         [this] {
             clickrow(aliases, 0);
             // Leaves row 1 out, so the copy must skip it. Opening the menu on row 2, which is
             // already selected, keeps both rows selected.
             clickrow(aliases, 2, Qt::ControlModifier);
             choose(aliases, 2, "Copy");
         },
         "Kestrel\nBobby\n"},
        {"pairs of several rows",
         [this] {
             clickrow(addresses, 0);
             clickrow(addresses, 1, Qt::ShiftModifier);
             choose(addresses, 1, "Copy Pairs");
         },
         "Kestrel, 10.1.2.3\n" + euro + ", 10.100.5.6\n"},
        {"the pair of one row",
         [this] {
             clickrow(aliases, 2);
             choose(aliases, 2, "Copy Pairs");
         },
         "Bobby, 110.1.2.3"},
        {"a right click on an unselected row selects and copies it",
         [this] { choose(addresses, 0, "Copy"); }, "10.1.2.3"},
        {"nothing selected leaves the clipboard as it was",
         [this, clipboard] {
             // Emptying the boxes also drops the selection. The text is put on the clipboard after
             // that, so only the key press could replace it.
             click("resetbutton");
             clipboard->setText("kept");
             QTest::keyClick(aliases, Qt::Key_C, Qt::ControlModifier);
         },
         "kept"},
    };
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.what);
        // Cleared so that the text of the step before cannot pass for this one's.
        clipboard->clear();
        copy.act();
        EXPECT_EQ(clipboard->text(), copy.copied);
    }
}

// A search's results are shown before all of them are sorted; every row any reader gets, on
// screen at the top and after Ctrl+End, copied, copied as pairs, asked for by a screen reader or
// linked from, is where the whole sort of the found pairs leaves it, equal aliases included.
TEST_F(ListBoxesTest, SearchResultsReachEveryReaderInTheOrderOfTheWholeSort) {
    // A fixed seed gives the same list in each run, and the standard fixes the engine's output, so
    // a failure can be repeated elsewhere.
    std::mt19937 random(5);
    std::string list;
    PairList found;
    for (int i = 0; i < 6000; ++i) {
        // Many equal aliases, so that the order of their addresses shows; a third not found.
        const std::string alias = (i % 3 == 0 ? "Bo" : "Mar") + std::to_string(random() % 40);
        const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        list += alias + ", " + address + "\r\n";
        // The same text the search is given below. It is in each Mar alias and in no Bo alias, so
        // 4000 of the 6000 pairs are expected.
        if (alias.find("ar") != std::string::npos) {
            found.aliases.push_back(alias);
            found.addresses.push_back(address);
        }
    }
    found.count = slotcount(found.aliases);
    // Both bounds are inclusive, hence the last index and not the count. The addresses move along
    // with their aliases, and sorting the pairs in the order of the list settles where equal
    // aliases end up.
    sortpairs(found.aliases, 0, found.count - 1, found.addresses);
    // Builds the text a whole box or a copy should give. With pairs set, each line begins with the
    // alias, and the first argument makes no difference.
    const auto joined = [&found](bool aliasrows, bool pairs) {
        std::string text;
        for (std::int32_t i = 0; i < found.count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            text += std::string(pairs || aliasrows ? found.aliases[at] : found.addresses[at]);
            text += pairs ? ", " + std::string(found.addresses[at]) : std::string();
            text += '\n';
        }
        return QString::fromStdString(text);
    };
    showlist(list);
    // Switches the search from addresses to aliases.
    control<QRadioButton>("Option2")->click();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The expected text of a row, from the column that the given box shows.
    const auto row = [&found](ListBoxView* box, std::int32_t i) {
        const auto at = static_cast<std::size_t>(i);
        return QString::fromStdString(
            std::string(box->objectName() == "aliaswindow" ? found.aliases[at] : found.addresses[at]));
    };
    struct Reader {
        const char* what;
        std::function<void()> read;
    };
    // Each entry reaches the rows by a different path through the box, and each must give the
    // fully sorted order even if it is the first to ask.
    const std::vector<Reader> readers = {
        {"the rows on screen, and after Ctrl+End",
         [&] {
             for (ListBoxView* box : {aliases, addresses}) {
                 EXPECT_EQ(box->count(), found.count);
                 EXPECT_EQ(box->rowtext(box->rowat(QPoint(2, 2))), row(box, 0));
             }
             addresses->setFocus();
             QTest::keyClick(addresses, Qt::Key_End, Qt::ControlModifier);
             const std::int32_t top = addresses->firstrow();
             // The jump must land far from the rows already shown, or it would prove nothing about
             // the later part of the order.
             EXPECT_GT(top, found.count / 2);
             for (ListBoxView* box : {aliases, addresses}) {
                 // Both boxes are checked, although the key went to the addresses alone.
                 EXPECT_EQ(box->rowtext(box->rowat(QPoint(2, 2))), row(box, top));
             }
         }},
        {"Ctrl+A and Ctrl+C",
         [&] {
             addresses->setFocus();
             QTest::keyClick(addresses, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(addresses, Qt::Key_C, Qt::ControlModifier);
             // Compared inside EXPECT_TRUE so that a failure does not print thousands of lines.
             EXPECT_TRUE(clipboard->text() == joined(false, false)) << "the copy differs";
             aliases->setFocus();
             // Copies from the other box without selecting again, as the selection is shared.
             QTest::keyClick(aliases, Qt::Key_C, Qt::ControlModifier);
             EXPECT_TRUE(clipboard->text() == joined(true, false)) << "the copy differs";
         }},
        {"Copy Pairs of all rows",
         [&] {
             aliases->selectall();
             aliases->copypairs();
             EXPECT_TRUE(clipboard->text() == joined(true, true)) << "the copy differs";
         }},
        {"a screen reader, row by row",
         [&] {
             QAccessibleInterface* box = QAccessible::queryAccessibleInterface(addresses);
             ASSERT_NE(box, nullptr);
             QAccessibleTableInterface* table = box->tableInterface();
             ASSERT_NE(table, nullptr);
             // The last row is asked for first, then one in the middle and one near the top, so a
             // later part of the order is needed before an earlier one. Each box is a table of one
             // column, hence column 0.
             for (const std::int32_t i : {found.count - 1, found.count / 2, 7}) {
                 QAccessibleInterface* cell = table->cellAt(i, 0);
                 ASSERT_NE(cell, nullptr);
                 EXPECT_EQ(cell->text(QAccessible::Name), row(addresses, i)) << "row " << i;
             }
         }},
        {"the text of each box, left to the idle window",
         [&] {
             // Leaves the event loop running with no input, so work the window does when idle has
             // time to happen before the text is read.
             QTest::qWait(100);
             EXPECT_TRUE(aliases->toPlainText() == joined(true, false)) << "the rows differ";
             EXPECT_TRUE(addresses->toPlainText() == joined(false, false)) << "the rows differ";
         }},
        {"Show Linked Pairs from a row far down",
         [&] {
             // The third row from the end has its alias from the last group in the order.
             const std::string alias(found.aliases[static_cast<std::size_t>(found.count - 3)]);
             // No address occurs twice, so pairs can be linked by their alias alone, and the
             // expected number is how often that alias was found.
             const std::int32_t linked = static_cast<std::int32_t>(
                 std::count(found.aliases.begin(), found.aliases.end(), alias));
             aliases->setFocus();
             // Brings the row on screen, so that its rectangle gives the menu a place to open.
             QTest::keyClick(aliases, Qt::Key_End, Qt::ControlModifier);
             choose(aliases, found.count - 3, "Show Linked Pairs");
             EXPECT_EQ(control<QLabel>("indicator")->text(),
                       QString::fromStdString("Pairs linked to " + alias + ": ") +
                           QString::number(linked));
         }},
    };
    // A new search comes before each reader, so none of them gains from rows that an earlier one
    // caused to be sorted. The prompt is given its answer anew each time.
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        dialogs.answers = {"ar"};
        click("searchbutton");
        ASSERT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(control<QLabel>("indicator")->text(), "Values from IP List Search");
        clipboard->clear();
        reader.read();
    }
}

// A text wider than its box is cut with an ellipsis on its one row, the rows after it stay in
// place, and the whole text is the row's tooltip; ten megabytes show at once.
TEST_F(ListBoxesTest, ALongAliasShowsCutOnItsOneRowWithTheWholeTextAsItsTooltip) {
    // Ten megabytes in one alias: work that measured or drew all of it for each paint would be
    // felt here.
    const std::string longer(10 * 1024 * 1024, 'W');
    const std::string wide(60, 'M');
    const std::string markup = "<b>" + wide + "</b>";
    showlist("Kestrel, 10.1.2.3\r\n" + longer + ", 10.100.5.6\r\n" + wide +
             ", 10.9.9.9\r\nHeron, 10.2.2.2\r\n" + markup + ", 10.3.3.3\r\n");
    ASSERT_EQ(aliases->count(), 5);
    // The box keeps the whole text; only what it paints is cut.
    EXPECT_EQ(aliases->rowtext(1).size(), longer.size());
    EXPECT_EQ(aliases->rowtext(3), "Heron");
    // Rows have one fixed height, so row 3 starts at three times that height even below the very
    // long one.
    EXPECT_EQ(aliases->rowrect(3).top(), 3 * aliases->rowheight());
    const QFontMetrics metrics = aliases->fontMetrics();
    for (const std::int32_t row : {1, 2}) {
        SCOPED_TRACE(row);
        const QString shown = aliases->shownrow(row);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // The cut text, ellipsis included, must fit the viewport's width in the box's own font.
        EXPECT_LE(metrics.horizontalAdvance(shown), aliases->viewport()->width());
    }
    EXPECT_EQ(aliases->shownrow(0), "Kestrel");

    // Sends the event a resting pointer would cause over the row, and returns the tooltip's text,
    // or an empty string if none came up.
    const auto tooltip = [this](std::int32_t row) {
        // A tooltip fades out a moment after it is hidden.
        QToolTip::hideText();
        // The old tooltip has to be gone, or it would be taken for the answer to the event sent
        // below.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QPoint at = aliases->rowrect(row).center();
        QHelpEvent event(QEvent::ToolTip, at, aliases->viewport()->mapToGlobal(at));
        QApplication::sendEvent(aliases->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The text a tooltip shows, where it is rich text that may break inside words.
    const auto shown = [](const QString& tip) {
        // Zero-width spaces allow a break inside a long word without being seen, so they are taken
        // out before the text is compared.
        return QTextDocumentFragment::fromHtml(tip).toPlainText().remove(QChar(0x200B));
    };
    EXPECT_EQ(tooltip(2), QString::fromStdString(wide));
    // A row that fits its box needs no tooltip.
    EXPECT_EQ(tooltip(0), QString());
    // A text that looks like markup is shown as it stands.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tooltip(4)).toPlainText(),
              QString::fromStdString(markup));
    // A tooltip of megabytes would stop the window; it shows the start of the text.
    const QString start = shown(tooltip(1));
    // The start must be long enough to be of use, and it ends with an ellipsis to show that more
    // follows. Without that last character it must be an exact beginning of the alias.
    EXPECT_GT(start.size(), 500);
    EXPECT_TRUE(start.endsWith(QChar(0x2026)));
    EXPECT_TRUE(QString::fromStdString(longer).startsWith(start.chopped(1)));
    // A tooltip is shared by the whole application, so it is not left over for the next test.
    QToolTip::hideText();
}

TEST_F(ListBoxesTest, ScreenReadersReadEachRowItsPlaceAndWhetherItIsSelected) {
    showlist(numberedlist(300));
    // The click is in the addresses while the aliases are examined, so the selected state reported
    // below is the shared one.
    clickrow(addresses, 2);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(aliases);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::Table);
    EXPECT_EQ(list->text(QAccessible::Name), "Player Alias");
    EXPECT_EQ(list->childCount(), 300);
    // The first row is an ordinary one, row 2 is the selected one, and row 299 lies below the
    // visible part, so each state is seen both set and unset.
    for (const int row : {0, 2, 299}) {
        SCOPED_TRACE(row);
        QAccessibleInterface* item = list->child(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::Cell);
        EXPECT_EQ(item->text(QAccessible::Name), aliases->rowtext(row));
        // Parent and index must lead back to where the item came from, as screen readers walk in
        // both directions.
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), row);
        EXPECT_EQ(item->state().selected, row == 2);
        EXPECT_EQ(item->state().invisible, row == 299);
    }
    // Accessible rectangles are in screen coordinates, and a lookup by point expects the same. The
    // pointers are compared, so asking twice for one row must give the same interface.
    const QRect place = list->child(2)->rect();
    EXPECT_EQ(list->childAt(place.center().x(), place.center().y()), list->child(2));
    // One past the last row, so it must give null and not an empty item.
    EXPECT_EQ(list->child(300), nullptr);

    // The interface obtained before the new list is used again; it must report the rows the box
    // has now.
    showlist("Kestrel, 10.1.2.3\r\n");
    EXPECT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Kestrel");
}

// A key press that may open the menu, with a name for failure messages.
struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// What a menu showed while it was open: where it was and which item was active.
struct OpenMenu {
    bool seen = false;
    QRect place;
    QString active;
};

// Presses the key on the box and closes the menu it opens, noting what it showed. The Menu key
// reaches the box as the window system gives it, as a context menu event from the keyboard.
OpenMenu menufromkey(ListBoxView* box, const MenuKey& key) {
    OpenMenu open;
    // A key that opens no menu leaves the timer behind; it ends with this.
    const QObject guard;
    // The timer writes into a local variable, so it must not outlive this function; the guard is
    // its context object, and destroying that cancels it.
    QTimer::singleShot(50, &guard, [&open] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        // The details are noted before the menu is closed. A menu with no active item leaves the
        // text empty.
        open = {true, menu->geometry(),
                menu->activeAction() != nullptr ? menu->activeAction()->text() : QString()};
        menu->close();
    });
    if (key.key == Qt::Key_Menu) {
        // The event carries no useful position in the box, so the menu's place has to come from
        // the current row.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        QApplication::sendEvent(box->viewport(), &event);
    } else {
        QTest::keyClick(box, key.key, key.modifiers);
    }
    return open;
}

TEST_F(ListBoxesTest, TheMenuKeyAndShiftF10OpenTheMenuBelowTheRowTheKeysActOnWithAnItemActive) {
    showlist(numberedlist(50));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const MenuKey& key : {MenuKey{"Menu", Qt::Key_Menu, Qt::NoModifier},
                               MenuKey{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}}) {
        SCOPED_TRACE(key.name);
        // First with no row chosen, then with row 4 clicked.
        for (const std::int32_t current : {-1, 4}) {
            SCOPED_TRACE(current);
            // Takes the focus away, so that the box really gains it below, and with the reason
            // that Tab gives.
            control("exitbutton")->setFocus();
            showlist(numberedlist(50));
            aliases->setFocus(Qt::TabFocusReason);
            if (current >= 0) {
                clickrow(aliases, current);
            }
            // With no row chosen the keys act on row 0, so the menu belongs below that one.
            const std::int32_t row = std::max(current, 0);
            const OpenMenu open = menufromkey(aliases, key);
            ASSERT_TRUE(open.seen) << "no menu opened";
            const QRect place = aliases->rowrect(row);
            const QPoint below = aliases->viewport()->mapToGlobal(place.bottomLeft());
            // The bottom of a QRect is the last line of pixels inside it, so the menu starts one
            // further down.
            EXPECT_EQ(open.place.top(), below.y() + 1);
            // The style may set the menu in a little from the row's left edge, so a quarter of the
            // row's width is allowed.
            EXPECT_GE(open.place.left(), below.x());
            EXPECT_LT(open.place.left(), below.x() + place.width() / 4);
            // With nothing selected there is nothing to copy: the first item that can be chosen.
            EXPECT_EQ(open.active, current < 0 ? "Show &Linked Pairs" : "&Copy");
            EXPECT_EQ(QApplication::focusWidget(), aliases);
        }
    }
    // F10 alone is no key of the box's, nor is the Menu key as a key press.
    EXPECT_FALSE(menufromkey(aliases, {"F10", Qt::Key_F10, Qt::NoModifier}).seen);
    const QObject guard;
    // Should the key press open a menu after all, this closes it and records the failure;
    // otherwise the test would hang in the menu. If none opens, the guard ends the timer with the
    // test.
    QTimer::singleShot(50, &guard, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menu->close();
            ADD_FAILURE() << "the key press opened a menu";
        }
    });
    QTest::keyClick(aliases, Qt::Key_Menu);
}

TEST_F(ListBoxesTest, TheFirstDownAfterTabIntoABoxMovesFromTheRowItReportsAsTheFocus) {
    showlist(numberedlist(20));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Over-Write is disabled with no log loaded, so Tab goes from Load Log File to the box.
    control("logopenbutton")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), aliases);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(aliases);
    // The row reported as the focus is the first one although nothing is selected yet, so being
    // current and being selected are separate facts.
    EXPECT_EQ(table->indexOfChild(table->focusChild()), 0);
    EXPECT_EQ(aliases->selection().current(), 0);
    EXPECT_TRUE(aliases->selection().empty());
    QTest::keyClick(aliases, Qt::Key_Down);
    // Row 1 and not row 0: the first Down moves on from the reported row instead of merely
    // selecting it.
    EXPECT_EQ(table->indexOfChild(table->focusChild()), 1);
    EXPECT_EQ(selected(aliases), std::vector<std::int32_t>{1});
}

TEST_F(ListBoxesTest, TabLeavesABoxForTheNextControlOfTheFocusOrder) {
    showlist(numberedlist(20));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    aliases->setFocus();
    // Gives the box a current row first, so that Tab is tried while the keys are in use there, and
    // still must not be taken as a move between rows.
    QTest::keyClick(aliases, Qt::Key_Down);
    QTest::keyClick(aliases, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), addresses);
    QTest::keyClick(addresses, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control("listopenbutton"));
}

// Show Linked Pairs works on the pairs both boxes show at that moment, from the row under the
// pointer in either box, and writes nothing into the workspace.
TEST_F(ListBoxesTest, ShowLinkedPairsFillsBothBoxesAndTheStatusLineAndLeavesTheWorkspace) {
    showlist(
        "\xC1rmor, 192.0.2.17:27901\r\nHeron, 10.100.5.6\r\nKestrel, 192.0.2.17\r\n"
        "Kestrel, 198.51.100.4\r\nBobby, 198.51.100.4:27910\r\nno pair at all\r\n");
    const Workspace& w = workspaceof(window);
    // Gathers the workspace's pairs, counts, flags and paths into one value, so that a single
    // comparison covers them.
    const auto fields = [&w] {
        const WorkspaceAccess::Fields f = state(w);
        return std::tuple{listpairs(w), loggedpairs(w), f.listcount,   f.loggedcount,
                          f.listloaded, f.logloaded,    f.logfilepath, f.iplistpath};
    };
    // Taken after the list is loaded, since loading is meant to change the workspace.
    const auto before = fields();
    const auto rows = [](const ListBoxView* box) {
        std::vector<QString> shown;
        for (std::int32_t i = 0; i < box->count(); ++i) {
            shown.push_back(box->rowtext(i));
        }
        return shown;
    };
    const QString armor = QString::fromUtf8("\u00C1rmor");
    auto* indicator = control<QLabel>("indicator");
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<QString> aliases;
        std::vector<QString> addresses;
        QString status;
    };
    // The chosen row's alias comes first, followed by the pairs its links lead to. The second step
    // starts from the four linked pairs the first one left on screen, not from the whole list.
    const std::vector<Step> steps = {
        {"from an address, every hop",
         [this] { choose(addresses, 0, "Show Linked Pairs"); },
         {armor, "Kestrel", "Kestrel", "Bobby"},
         {"192.0.2.17:27901", "192.0.2.17", "198.51.100.4", "198.51.100.4:27910"},
         "Pairs linked to " + armor + ": 4"},
        {"again on the linked pairs, from another alias",
         [this] { choose(aliases, 3, "Show Linked Pairs"); },
         {"Bobby", "Kestrel", "Kestrel", armor},
         {"198.51.100.4:27910", "192.0.2.17", "198.51.100.4", "192.0.2.17:27901"},
         "Pairs linked to Bobby: 4"},
        {"on a search's results, only what they show",
         [this] {
             // The search leaves two pairs on screen. Kestrel's other address is in the list but
             // not shown, so the links stop at 2 instead of 4.
             dialogs.answers = {"192.0.2"};
             click("searchbutton");
             choose(aliases, 0, "Show Linked Pairs");
         },
         {"Kestrel", armor},
         {"192.0.2.17", "192.0.2.17:27901"},
         "Pairs linked to Kestrel: 2"},
        {"a row without a pair leaves all as it was",
         [this] {
             // Brings back all six rows and their status text; choosing the entry on the empty row
             // 5 must then change neither.
             click("displaylist");
             choose(aliases, 5, "Show Linked Pairs");
         },
         {armor, "Heron", "Kestrel", "Kestrel", "Bobby", ""},
         {"192.0.2.17:27901", "10.100.5.6", "192.0.2.17", "198.51.100.4", "198.51.100.4:27910", ""},
         "Values from IP List"},
        {"from the keyboard, the current row's, wherever the menu opens",
         [this] {
             // Makes row 2, a Kestrel pair, the current one. The menu then opens at row 5 of the
             // other box, but as the event comes from the keyboard, the links must start from row
             // 2.
             clickrow(aliases, 2);
             choose(addresses, 5, "Show Linked Pairs", QContextMenuEvent::Keyboard);
         },
         {"Kestrel", "Kestrel", "Bobby", armor},
         {"192.0.2.17", "198.51.100.4", "198.51.100.4:27910", "192.0.2.17:27901"},
         "Pairs linked to Kestrel: 4"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(rows(aliases), step.aliases);
        EXPECT_EQ(rows(addresses), step.addresses);
        EXPECT_EQ(indicator->text(), step.status);
        // Checked after each step, so the search and the display in between are held to the same
        // rule. A tuple of this size is not worth printing, hence the plain comparison.
        EXPECT_TRUE(fields() == before) << "the workspace changed";
    }
}

}  // namespace
}  // namespace logutil::testing
