/*
 * Drives the window on an X display and checks what a screen reader gets of it over the
 * accessibility bus: tree, names, roles, states, relations and events. The fixture builds a window
 * for each test, lets the probe find it by process id, and drops the events of its start. Requests
 * and answers are JSON objects: tree() reads a snapshot of the nodes, nodeat() matches a node to a
 * widget by its place on the screen, and heard() waits for wanted events and returns those since
 * its last call. A test therefore empties the events first, acts, waits with heard(), and reads
 * the tree again after a change.
 */
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/tempdir.hpp"
#include "window/atspi/probe.hpp"
#include "window/listboxview.hpp"
#include "window/smallscreen.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// Builds a pattern of an event: its type and the fields that must match. The same pattern tells
// the probe what to wait for and tells values() what to pick from the events heard; a "count"
// added later asks the probe to wait for that many matches.
QJsonObject want(const char* type, std::initializer_list<std::pair<const char*, QJsonValue>> more) {
    QJsonObject one{{"type", type}};
    for (const auto& [key, value] : more) {
        one.insert(key, value);
    }
    return one;
}

// The program's window on the X display, read through the accessibility bus by the probe.
class ScreenReaderTest : public ::testing::Test {
protected:
    FakeDialogs dialogs;
    // Built in SetUp and not with the fixture, because main creates no QApplication when the
    // accessibility bus cannot start, and a widget cannot exist without one. It is declared after
    // dialogs, which it is given to use, so that it is destroyed before them.
    std::optional<Main> window;
    TempDir folder;

    void SetUp() override {
        // The skip has to come first: accessibility() is null in this case, and ask() dereferences
        // it.
        if (!noaccessibility.empty()) {
            GTEST_SKIP() << noaccessibility;
        }
        window.emplace(dialogs);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        // The variable is set in the run on a small screen that ScrolledLayout starts. Without
        // this check, a window that fitted after all would pass there without having scrolled.
        if (qEnvironmentVariableIsSet(smallscreen)) {
            ASSERT_NE(window->findChild<QScrollArea*>("fitscreen"), nullptr)
                << "the window fits the screen, and its controls do not scroll";
        }
        // Focus events and focus states need an active window; being exposed is not enough.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
        // The process id picks this program out from whatever else is on the bus.
        const QJsonObject found = ask({{"do", "find"}, {"pid", static_cast<int>(getpid())}});
        ASSERT_TRUE(found.value("ok").toBool()) << text(found);
        // Drops the events that showing and activating the window raised, so that a test's first
        // heard() does not return them.
        heard();
    }

    static QJsonObject ask(const QJsonObject& request) { return accessibility()->ask(request); }
    static std::string text(const QJsonValue& value) {
        // A QJsonDocument holds only an array or an object, so a value of another kind, such as a
        // string, is printed as {}.
        const QJsonDocument document =
            value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        return document.toJson(QJsonDocument::Compact).toStdString();
    }

    template <typename Kind = QWidget>
    Kind* control(const char* name) const {
        // Inside logutil the name testing means logutil::testing, and the qualified call reaches
        // the free function that this member hides. GoogleTest's own namespace is written
        // ::testing for the same reason.
        return testing::control<Kind>(*window, name);
    }

    // The events heard since the last call, once those wanted have come.
    static QJsonArray heard(const QJsonArray& until = {}) {
        // Sends the wanted patterns to the probe, which does the waiting. A wait in vain is
        // recorded as a failure but does not stop the test: the events that did come are still
        // returned, and the caller's comparisons then show what was missing. A call without
        // patterns serves to empty what has been collected.
        const QJsonObject answer = ask({{"do", "events"}, {"until", until}, {"timeout", 10}});
        EXPECT_TRUE(answer.value("met").toBool())
            << "waited in vain for " << text(until) << " and heard " << text(answer);
        return answer.value("events").toArray();
    }

    static std::vector<QString> values(const QJsonArray& events, const QJsonObject& like,
                                       const char* key) {
        // Picks the events that match the pattern and returns one field of each, in the order
        // heard, with repeats kept. A field that is not a string comes back as an empty string, so
        // callers that only count ask for "type".
        std::vector<QString> found;
        for (const QJsonValue& event : events) {
            const QJsonObject one = event.toObject();
            // The type is compared by its beginning, so a heard type that goes on after the
            // pattern's still matches; the other fields must be equal.
            bool same = one.value("type").toString().startsWith(like.value("type").toString());
            for (auto i = like.begin(); i != like.end(); ++i) {
                same = same && (i.key() == "type" || one.value(i.key()) == i.value());
            }
            if (same) {
                found.push_back(one.value(key).toString());
            }
        }
        return found;
    }

    // The node of the window's tree that lies where the control is on the screen.
    static QJsonObject nodeat(const QJsonArray& tree, const QWidget* widget) {
        // The tree carries no object names, so position and size in screen coordinates identify
        // the control. This works only with a tree read since the window was last moved or laid
        // out. Panels are passed over, as a grouping node could cover the same place. When nothing
        // matches, the empty object returned has empty fields, and the caller's checks on role or
        // name fail.
        const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        const QJsonArray extents{place.x(), place.y(), place.width(), place.height()};
        QJsonObject found;
        for (const QJsonValue& node : tree) {
            // The first in the tree's order, before the parts that share the control's place.
            if (node.toObject().value("extents").toArray() == extents &&
                node.toObject().value("role").toString() != "panel") {
                return node.toObject();
            }
        }
        return found;
    }

    // A path lists the child indices that lead from the window down to the node, so an empty path
    // is the window's own frame. An unknown path gives an empty object.
    static QJsonObject nodeof(const QJsonArray& tree, const QJsonArray& path) {
        for (const QJsonValue& node : tree) {
            if (node.toObject().value("path").toArray() == path) {
                return node.toObject();
            }
        }
        return {};
    }

    // The result is a snapshot: states and texts in it stay as they were when read, so tests call
    // this again after a change.
    QJsonArray tree() const {
        const QJsonObject answer = ask({{"do", "tree"}});
        EXPECT_FALSE(answer.contains("error")) << text(answer);
        return nodes(answer);
    }

    void setpath(const char* box, const std::string& path) {
        control<QLineEdit>(box)->setText(QString::fromStdString(path));
    }

    void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }

    // Both boxes show the pairs of an IP list.
    void showlist(const std::string& list) {
        // The order matters: loading reads the file named in the path box, and displaying shows
        // what was loaded. The last step drops the events of all this, so that a test hears only
        // what it does afterwards.
        setpath("iplistpathwindow", folder.write("iplist.txt", list));
        click("listopenbutton");
        click("displaylist");
        heard();
    }
};

// A control's object name in the window, and the role and name expected for it on the bus.
struct Named {
    const char* control;
    const char* role;
    const char* name;
};

TEST_F(ScreenReaderTest, EveryControlHasItsNameAndItsRole) {
    // The boxes' names lack the colon of the labels above them, while a path box takes its label's
    // caption whole, colon included. The indicator is still empty here, so its expected name is
    // too.
    const std::vector<Named> controls = {
        {"logopenbutton", "push-button", "Load Log File"},
        {"listopenbutton", "push-button", "Load IP List"},
        {"displaylogval", "push-button", "Display Logged Values"},
        {"Combinebutton", "push-button", "Add IP List to Logged Values"},
        {"writebutton", "push-button", "Over-Write Values to IP List"},
        {"displaylist", "push-button", "Display IP List"},
        {"searchbutton", "push-button", "Search IP List"},
        {"resetbutton", "push-button", "Reset"},
        {"exitbutton", "push-button", "Exit"},
        {"Option1", "radio-button", "Search By IP"},
        {"Option2", "radio-button", "Search By Alias"},
        {"Image1", "image", "Talvo Server Log Utility"},
        {"Label3", "label", "Log File Path:"},
        {"logfilepathwindow", "text", "Log File Path:"},
        {"Label4", "label", "IP List Path:"},
        {"iplistpathwindow", "text", "IP List Path:"},
        {"indicator", "status-bar", ""},
        {"Label1", "label", "Player Alias:"},
        {"Label2", "label", "IP Address:"},
        {"aliaswindow", "table", "Player Alias"},
        {"ipwindow", "table", "IP Address"},
    };
    const QJsonArray read = tree();
    // An empty path finds the frame itself.
    const QJsonObject frame = nodeof(read, {});
    EXPECT_EQ(frame.value("role").toString(), "frame");
    EXPECT_EQ(frame.value("name").toString(), "Talvo Server Log Utility");
    for (const Named& row : controls) {
        SCOPED_TRACE(row.control);
        const QJsonObject node = nodeat(read, control(row.control));
        EXPECT_EQ(node.value("role").toString(), row.role) << text(node);
        EXPECT_EQ(node.value("name").toString(), row.name) << text(node);
    }
    // Only the empty status line goes without a name, and where the controls scroll, the panes
    // that hold them and the scroll bars, which the keys never reach; each option's text is read
    // once, from its button, and not again from the label the user sees beside the mark.
    const bool scrolls = window->findChild<QScrollArea*>("fitscreen") != nullptr;
    std::vector<QString> names;
    for (const QJsonValue& node : read) {
        const QString role = node.toObject().value("role").toString();
        // Fillers and scroll bars are excused only when the scroll area exists; in the usual
        // layout a nameless one fails.
        if (role != "status-bar" && role != "notification" &&
            !(scrolls && (role == "filler" || role == "scroll-bar"))) {
            EXPECT_FALSE(node.toObject().value("name").toString().isEmpty()) << text(node);
        }
        names.push_back(node.toObject().value("name").toString());
    }
    for (const char* option : {"Search By IP", "Search By Alias"}) {
        // Exactly one: zero would mean the option lost its name, two that the label beside it is
        // read as well.
        EXPECT_EQ(std::count(names.begin(), names.end(), QString::fromLatin1(option)), 1) << option;
    }
}

// Where the screen is too small for the window and its controls scroll inside it, a screen
// reader still finds each of them with its name and role, the options in their named group.
TEST(ScrolledLayout, EveryControlKeepsItsNameAndItsRoleAndTheOptionsTheirGroup) {
    // The child process carries the variable, so this keeps it from starting a small screen of its
    // own.
    if (qEnvironmentVariableIsSet(smallscreen)) {
        GTEST_SKIP() << "the child runs the tests of the tree itself";
    }
    if (!noaccessibility.empty()) {
        GTEST_SKIP() << noaccessibility;
    }
    // The filter lists full test names parted by colons. A test renamed in this file has to be
    // renamed here too, and one added here changes the number expected below.
    const SmallScreenRun run = runonsmallscreen(
        "ScreenReaderTest.EveryControlHasItsNameAndItsRole:"
        "ScreenReaderTest.EachPathBoxIsLabelledByItsLabel:"
        "ScreenReaderTest.TheTwoOptionsAreRadioButtonsOfOneGroupThatTellWhichIsSelected");
    // Start and end are checked apart and fatally, since status means something only for a child
    // that ran to its end.
    ASSERT_TRUE(run.started) << "Xvfb did not start";
    ASSERT_TRUE(run.ended) << run.said;
    EXPECT_EQ(run.status, 0) << run.said;
    // Status 0 alone does not prove much: GoogleTest also returns it when tests were skipped or
    // the filter matched none. The line with the number shows that all three passed.
    EXPECT_NE(run.said.find("[  PASSED  ] 3 tests"), std::string::npos) << run.said;
}

TEST_F(ScreenReaderTest, EachPathBoxIsLabelledByItsLabel) {
    const QJsonArray read = tree();
    for (const auto& [box, label] :
         {std::pair{"logfilepathwindow", "Label3"}, std::pair{"iplistpathwindow", "Label4"}}) {
        SCOPED_TRACE(box);
        const QString caption = control<QLabel>(label)->text();
        EXPECT_EQ(nodeat(read, control(box)).value("relations").toObject().value("labelled-by"),
                  QJsonArray{caption});
        // The relation lists the names of its targets. The target here is the path box, whose name
        // is the label's caption, so both directions expect the same text.
        EXPECT_EQ(nodeat(read, control(label)).value("relations").toObject().value("label-for"),
                  QJsonArray{caption});
    }
}

TEST_F(ScreenReaderTest, TheTwoOptionsAreRadioButtonsOfOneGroupThatTellWhichIsSelected) {
    QJsonArray read = tree();
    const QJsonObject first = nodeat(read, control("Option1"));
    const QJsonObject second = nodeat(read, control("Option2"));
    // Follows the first option's parent path, since nodeat() passes over panels and would not find
    // the group.
    const QJsonObject group = nodeof(read, first.value("parent").toArray());
    EXPECT_EQ(first.value("parent"), second.value("parent"));
    EXPECT_EQ(group.value("role").toString(), "panel");
    EXPECT_EQ(group.value("name").toString(), "Search IP List By");
    EXPECT_EQ(group.value("children").toInt(), 2);
    EXPECT_TRUE(first.value("states").toArray().contains("checked"));
    EXPECT_FALSE(second.value("states").toArray().contains("checked"));

    // Pressing the second through the stack selects it, as a click does.
    const QJsonObject pressed =
        ask({{"do", "act"}, {"path", second.value("path")}, {"action", "Press"}});
    EXPECT_TRUE(pressed.value("done").toBool()) << text(pressed);
    EXPECT_TRUE(control<QRadioButton>("Option2")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("Option1")->isChecked());
    // Waits until the change has come over the bus before the tree is read again; detail1 is 1 for
    // a state switched on and 0 for one switched off.
    heard({want("object:state-changed:checked", {{"name", "Search By Alias"}, {"detail1", 1}})});
    read = tree();
    EXPECT_TRUE(nodeat(read, control("Option2")).value("states").toArray().contains("checked"));
}

TEST_F(ScreenReaderTest, TheStatusLineIsHeardOnceForEachTextALoadAndASearchSet) {
    setpath("logfilepathwindow",
            folder.write("server.log",
                         "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
                         "[21:04:10] Server: (Kestrel connected from 198.51.100.4)\r\n"));
    // The two ways in which a set text is heard: text inserted into the status bar, and the
    // notification inside it showing.
    const QJsonObject inserted = want("object:text-changed:insert", {{"role", "status-bar"}});
    const QJsonObject shown = want("object:state-changed:showing", {{"role", "notification"}});

    click("logopenbutton");
    const std::vector<QString> loadtexts = {"Opening File Please Wait..", "Log File Loaded",
                                            "Log File Sorted", "Duplicate Log Values Removed"};
    // Waits for the last text and for four showings of the notification, since a load sets four
    // texts. Waiting for only one of the two could return before the other kind of event is
    // complete.
    QJsonObject last = inserted;
    last.insert("data", loadtexts.back());
    QJsonObject four = shown;
    four.insert("count", 4);
    QJsonArray events = heard({last, four});
    // Compared as a whole list, so a text told twice, left out or out of order fails.
    EXPECT_EQ(values(events, inserted, "data"), loadtexts);
    EXPECT_EQ(values(events, shown, "type").size(), 4U);
    const QJsonObject status = nodeat(tree(), control("indicator"));
    EXPECT_EQ(status.value("name").toString(), loadtexts.back());
    EXPECT_EQ(status.value("text").toString(), loadtexts.back());

    setpath("iplistpathwindow", folder.write("iplist.txt", "Sparrow, 192.0.2.17\r\n"));
    click("listopenbutton");
    // Waits for the end of the load, so that its text is not among the events of the search.
    heard({want("object:text-changed:insert", {{"data", "IP List File Loaded"}})});
    click("Option2");
    const QString notfound = "Value: Wren NOT FOUND IN IP LIST";
    // Round 1 replaces "IP List File Loaded", so one insertion and one showing are heard. Round 2
    // sets the text that is already there: no insertion, but again one showing.
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        // Supplies the value the search asks for; it is set anew for each round.
        dialogs.answers = {"Wren"};
        click("searchbutton");
        events = heard({shown});
        // The same text set again changes no text, and is heard again, as the user sees it set.
        EXPECT_EQ(values(events, inserted, "data"),
                  round == 1 ? std::vector<QString>{notfound} : std::vector<QString>{});
        EXPECT_EQ(values(events, shown, "type").size(), 1U);
        EXPECT_EQ(nodeat(tree(), control("indicator")).value("text").toString(), notfound);
    }
}

// The status line keeps its caption after Over-Write; the button tells of the write instead.
TEST_F(ScreenReaderTest, AnOverWriteThatWorkedIsHeardOnItsButton) {
    setpath(
        "logfilepathwindow",
        folder.write("server.log", "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"));
    click("logopenbutton");
    // Waits for the last text of the load, and below for that of the list, so that no late status
    // text is counted after the write button is clicked.
    heard({want("object:text-changed:insert", {{"data", "Duplicate Log Values Removed"}})});
    setpath("iplistpathwindow", folder.write("iplist.txt", "Kestrel, 198.51.100.4\r\n"));
    click("listopenbutton");
    heard({want("object:text-changed:insert", {{"data", "IP List File Loaded"}})});
    click("writebutton");
    const QJsonArray events =
        heard({want("object:property-change:accessible-description",
                    {{"name", "Over-Write Values to IP List"}, {"role", "push-button"}})});
    // No status text may be heard between the click and the new description of the button.
    EXPECT_EQ(values(events, want("object:text-changed:insert", {{"role", "status-bar"}}), "data"),
              std::vector<QString>{});
    const QJsonObject button = nodeat(tree(), control("writebutton"));
    // Only the beginning is compared, as the time of the write follows it.
    EXPECT_TRUE(
        button.value("description").toString().startsWith("The IP List File was written at "))
        << text(button);
    // The change carries the new text, which a screen reader speaks, and comes once.
    EXPECT_EQ(values(events, want("object:property-change:accessible-description", {}), "data"),
              std::vector<QString>{button.value("description").toString()});
}

TEST_F(ScreenReaderTest, ARowSelectedThroughTheStackIsSelectedInBothBoxes) {
    showlist("Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n");
    const QJsonArray read = tree();
    // Kept as paths, not nodes: the selection changes below do not move the boxes in the tree, so
    // the paths remain good.
    const QJsonValue aliases = nodeat(read, control("aliaswindow")).value("path");
    const QJsonValue addresses = nodeat(read, control("ipwindow")).value("path");
    EXPECT_EQ(nodeat(read, control("aliaswindow")).value("rows").toInt(), 3);
    EXPECT_TRUE(
        nodeat(read, control("aliaswindow")).value("actions").toArray().contains("Select All"));

    // A table request with "select" changes the selection and answers with the rows then selected;
    // without a change, as for the addresses next, it only reads them.
    QJsonObject answer = ask({{"do", "table"}, {"path", aliases}, {"select", 1}});
    EXPECT_TRUE(answer.value("done").toBool()) << text(answer);
    EXPECT_EQ(answer.value("selected"), QJsonArray{1});
    EXPECT_EQ(ask({{"do", "table"}, {"path", addresses}}).value("selected"), QJsonArray{1});
    const auto* view = control<ListBoxView>("ipwindow");
    EXPECT_TRUE(view->selection().isselected(1));
    const QJsonArray events =
        heard({want("object:state-changed:selected", {{"name", "Kestrel"}, {"detail1", 1}}),
               want("object:state-changed:selected", {{"name", "198.51.100.4"}, {"detail1", 1}})});
    EXPECT_FALSE(values(events, want("object:state-changed:selected", {}), "name").empty());

    answer = ask({{"do", "row"}, {"path", addresses}, {"row", 1}});
    EXPECT_TRUE(answer.value("states").toArray().contains("selected")) << text(answer);
    EXPECT_TRUE(answer.value("actions").toArray().contains("Toggle")) << text(answer);

    // Done through the address box and checked through the alias box, the other way round from the
    // selection above. Row 1 was the only row selected, so none is left.
    answer = ask({{"do", "table"}, {"path", addresses}, {"clear", 1}});
    EXPECT_TRUE(answer.value("done").toBool()) << text(answer);
    EXPECT_EQ(ask({{"do", "table"}, {"path", aliases}}).value("count").toInt(), 0);
    heard({want("object:state-changed:selected", {{"name", "Kestrel"}, {"detail1", 0}})});

    // The action is looked up by its name on the alias box; the address box and the view must then
    // both count three rows.
    answer = ask({{"do", "act"}, {"path", aliases}, {"action", "Select All"}});
    EXPECT_TRUE(answer.value("done").toBool()) << text(answer);
    EXPECT_EQ(ask({{"do", "table"}, {"path", addresses}}).value("count").toInt(), 3);
    EXPECT_EQ(view->selection().selectedcount(), 3);
}

TEST_F(ScreenReaderTest, TheMenuFromTheKeysIsInTheTreeWithItsFirstItemFocusedAndTheRowAfter) {
    showlist("Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n");
    auto* aliases = control<ListBoxView>("aliaswindow");
    aliases->setFocus(Qt::TabFocusReason);
    // The click makes row 1, Kestrel, the current row. The focus must come back to it when the
    // menu closes.
    QTest::mouseClick(aliases->viewport(), Qt::LeftButton, {}, aliases->rowrect(1).center());
    heard();
    const QJsonObject itemfocused =
        want("object:state-changed:focused", {{"role", "menu-item"}, {"detail1", 1}});
    QJsonArray read;
    QJsonArray opened;
    bool open = false;
    // The key reaches the box once the bus has answered for it, and the menu then runs a loop of
    // its own, in which this looks at it and closes it.
    QTimer look;
    look.setInterval(20);
    // The lambda works on locals of this test by reference, so the timer must not outlive them; it
    // is stopped as soon as the menu is gone.
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || open) {
            return;
        }
        // Set before anything is asked, because ask() runs the event loop while it waits, and the
        // timer can fire again inside it. The test on open above then makes that call return at
        // once instead of entering this part a second time.
        open = true;
        opened = heard({itemfocused});
        // The tree has to be read while the menu is open; once closed, it would no longer show the
        // menu with its focused item.
        read = tree();
        menu->close();
    });
    look.start();
    QTest::keyClick(aliases, Qt::Key_F10, Qt::ShiftModifier);
    // Both conditions are needed: before the key arrives there is no popup either, so a missing
    // popup alone would end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return open && QApplication::activePopupWidget() == nullptr;
    })) << "no menu opened";
    look.stop();
    EXPECT_EQ(values(opened, itemfocused, "name"), std::vector<QString>{"Copy"});

    QJsonObject menu;
    for (const QJsonValue& node : read) {
        if (node.toObject().value("role").toString() == "popup-menu") {
            menu = node.toObject();
        }
    }
    ASSERT_FALSE(menu.isEmpty()) << "no menu in the tree";
    // A child of the window, found from it, not an orphan at index -1.
    EXPECT_EQ(menu.value("parent"), QJsonArray{});
    EXPECT_FALSE(menu.value("path").toArray().contains(-1)) << text(menu);
    // The menu's path with 0 appended is the path of its first item: a menu at [7] has it at [7,
    // 0].
    QJsonArray path = menu.value("path").toArray();
    path.append(0);
    const QJsonObject first = nodeof(read, path);
    EXPECT_EQ(first.value("role").toString(), "menu-item");
    EXPECT_EQ(first.value("name").toString(), "Copy");
    EXPECT_TRUE(first.value("states").toArray().contains("focused")) << text(first);
    EXPECT_TRUE(first.value("actions").toArray().contains("Press")) << text(first);

    // Closed, the menu gives the focus back to the row, and the reader hears of it.
    const QJsonObject rowfocused =
        want("object:state-changed:focused", {{"role", "table-cell"}, {"detail1", 1}});
    EXPECT_EQ(values(heard({rowfocused}), rowfocused, "name"), std::vector<QString>{"Kestrel"});
}

TEST_F(ScreenReaderTest, EachRowOfARangeSelectedAtOnceTellsItAndEachBoxTellsItsSelectionChanged) {
    showlist(
        "Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n"
        "Heron, 10.1.2.3\r\nOsprey, 10.1.2.4\r\nCrane, 10.1.2.5\r\nRook, 10.1.2.6\r\n");
    auto* aliases = control<ListBoxView>("aliaswindow");
    aliases->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(aliases->viewport(), Qt::LeftButton, {}, aliases->rowrect(1).center());
    // Drops the events of the first click, which selected Kestrel in both boxes.
    heard();
    QTest::mouseClick(aliases->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      aliases->rowrect(5).center());
    const QJsonObject selected = want("object:state-changed:selected", {{"detail1", 1}});
    const QJsonObject changed = want("object:selection-changed", {{"role", "table"}});
    // Rows 1 to 5 are selected after the click with Shift, but row 1 was selected before it. Four
    // new rows in two boxes make eight events, and each box adds one for its selection as a whole.
    QJsonObject eight = selected;
    eight.insert("count", 8);
    QJsonObject two = changed;
    two.insert("count", 2);
    const QJsonArray events = heard({eight, two});
    std::vector<QString> rows = values(events, selected, "name");
    // Sorted because this test does not settle in which order the two boxes tell their rows.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<QString>{"10.1.2.3", "10.1.2.4", "10.1.2.5", "203.0.113.9",
                                          "Crane", "Heron", "Osprey", "Wren"}));
    std::vector<QString> boxes = values(events, changed, "name");
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(boxes, (std::vector<QString>{"IP Address", "Player Alias"}));

    // Clearing them tells each row too.
    QTest::mouseClick(aliases->viewport(), Qt::LeftButton, {}, aliases->rowrect(6).center());
    const QJsonObject cleared = want("object:state-changed:selected", {{"detail1", 0}});
    QJsonObject ten = cleared;
    // A plain click on row 6 leaves it selected alone, so rows 1 to 5 are cleared in both boxes:
    // ten events.
    ten.insert("count", 10);
    EXPECT_EQ(values(heard({ten}), cleared, "type").size(), 10U);
}

// A change asked through a box's Selection interface, what it answers, and the rows then selected.
struct SelectionStep {
    // The part of the request that differs from step to step; the loop below adds "do" and the
    // box's path. An empty one asks for no change.
    QJsonObject change;
    bool done;
    std::vector<int> rows;
};

TEST_F(ScreenReaderTest, EachBoxCountsNamesSelectsAndClearsItsRowsThroughItsSelectionInterface) {
    showlist(
        "Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n"
        "Heron, 10.1.2.3\r\nOsprey, 10.1.2.4\r\n");
    // Each step starts from the rows the one before it left. "select" and "deselect" take a row
    // number, while "deselect-selected" takes a place among the selected rows: with rows 1 and 3
    // selected, place 0 is row 1, and once only row 3 is left, place 1 does not exist and is
    // refused. Row 5 is one past the last. The final clear matters, as the second box runs the
    // same steps on the shared selection and must find it empty.
    const std::vector<SelectionStep> steps = {
        {{}, false, {}},
        {{{"select", 1}}, true, {1}},
        {{{"select", 3}}, true, {1, 3}},
        {{{"select", 5}}, false, {1, 3}},
        {{{"deselect-selected", 0}}, true, {3}},
        {{{"deselect-selected", 1}}, false, {3}},
        {{{"deselect", 3}}, true, {}},
        {{{"all", true}}, true, {0, 1, 2, 3, 4}},
        {{{"clear", true}}, true, {}},
    };
    const std::map<std::string, std::vector<QString>> names = {
        {"aliaswindow", {"Sparrow", "Kestrel", "Wren", "Heron", "Osprey"}},
        {"ipwindow", {"192.0.2.17", "198.51.100.4", "203.0.113.9", "10.1.2.3", "10.1.2.4"}}};
    const QJsonArray read = tree();
    const auto* view = control<ListBoxView>("aliaswindow");
    for (const auto& [box, rownames] : names) {
        const QJsonObject node = nodeat(read, control(box.c_str()));
        EXPECT_TRUE(node.value("interfaces").toArray().contains("Selection")) << text(node);
        for (std::size_t s = 0; s < steps.size(); ++s) {
            // A copy, since the steps are used again for the second box.
            QJsonObject request = steps[s].change;
            request.insert("do", "selection");
            request.insert("path", node.value("path"));
            const QJsonObject answer = ask(request);
            const std::string where = box + ", step " + std::to_string(s) + ": " + text(answer);
            EXPECT_EQ(answer.value("done").toBool(), steps[s].done) << where;
            QJsonArray rows;
            // One flag for each of the five rows: with rows 1 and 3 selected the second and fourth
            // are true.
            QJsonArray flags{false, false, false, false, false};
            std::vector<std::int32_t> inview;
            for (const int row : steps[s].rows) {
                rows.append(rownames[static_cast<std::size_t>(row)]);
                flags[row] = true;
                inview.push_back(row);
            }
            // Compared before the null is appended, while rows holds exactly the selected names.
            EXPECT_EQ(answer.value("count").toInt(), rows.size()) << where;
            // One past the last selected row there is none.
            rows.append(QJsonValue::Null);
            EXPECT_EQ(answer.value("rows"), rows) << where;
            EXPECT_EQ(answer.value("flags"), flags) << where;
            std::vector<std::int32_t> selected;
            // The view is the alias box in both rounds, so the round through the address box also
            // shows that the change reached the other box.
            view->selection().foreachselected([&](std::int32_t row) { selected.push_back(row); });
            EXPECT_EQ(selected, inview) << where;
        }
    }
    // What is changed through the interface is heard as any other change of the selection.
    heard();
    ask({{"do", "selection"}, {"path", nodeat(read, view).value("path")}, {"all", true}});
    QJsonObject two = want("object:selection-changed", {{"role", "table"}});
    two.insert("count", 2);
    heard({two});
}

// A reader takes more than 50 events waiting at once for a flood, and Orca then sifts its queue
// again at each new event; selecting every row of a long box, as Ctrl+A does, keeps below that, the row with the
// focus among the rows told, and each box tells that its selection changed.
TEST_F(ScreenReaderTest, SelectingEveryRowOfALongBoxTellsFewerEventsThanAReaderTakesForAFlood) {
    std::string list;
    for (int i = 0; i < 300; ++i) {
        list += "Player" + std::to_string(1000 + i) + ", 10.0." + std::to_string(i / 256) + "." +
                std::to_string(i % 256) + "\r\n";
    }
    showlist(list);
    auto* aliases = control<ListBoxView>("aliaswindow");
    aliases->setFocus(Qt::TabFocusReason);
    const QJsonValue path = nodeat(tree(), aliases).value("path");
    heard();
    ask({{"do", "selection"}, {"path", path}, {"all", true}});
    // The whole selection has to be made first; otherwise few events would only mean that few rows
    // changed.
    ASSERT_EQ(aliases->selection().selectedcount(), 300);
    const QJsonObject changed = want("object:selection-changed", {{"role", "table"}});
    QJsonObject two = changed;
    two.insert("count", 2);
    const QJsonArray events = heard({two});
    EXPECT_LT(events.size(), 50) << text(events);
    const std::vector<QString> rows =
        values(events, want("object:state-changed:selected", {{"detail1", 1}}), "name");
    // No row was clicked, so there is no current row and the first one, Player1000, stands for the
    // focus. It has to be among the few rows told.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Player1000"), rows.end()) << text(events);
    EXPECT_EQ(values(events, changed, "name"),
              (std::vector<QString>{"Player Alias", "IP Address"}));
}

// Every row selected in either box, as Ctrl+A or a reader does: that box tells of its selection
// first, then the other.
TEST_F(ScreenReaderTest, TheBoxWhereTheSelectionChangedTellsItBeforeTheOtherBox) {
    showlist("Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n");
    const QJsonArray read = tree();
    for (const auto& [box, first, second] :
         {std::tuple{"ipwindow", "IP Address", "Player Alias"},
          std::tuple{"aliaswindow", "Player Alias", "IP Address"}}) {
        control(box)->setFocus(Qt::TabFocusReason);
        // Clears first, so that selecting the rows is a real change in both rounds. The wait is
        // for the box that tells last, which leaves none of these events to be counted with the
        // next.
        ask({{"do", "selection"}, {"path", nodeat(read, control(box)).value("path")},
             {"clear", true}});
        heard({want("object:selection-changed", {{"name", second}})});
        ask({{"do", "selection"}, {"path", nodeat(read, control(box)).value("path")},
             {"all", true}});
        EXPECT_EQ(control<ListBoxView>(box)->selection().selectedcount(), 3) << box;
        const QJsonObject changed = want("object:selection-changed", {{"role", "table"}});
        QJsonObject two = changed;
        two.insert("count", 2);
        // The list is in the order heard, so this compares the order of the boxes and not only
        // that both told.
        EXPECT_EQ(values(heard({two}), changed, "name"), (std::vector<QString>{first, second}))
            << box;
    }
}

TEST_F(ScreenReaderTest, TheFirstDownAfterTabIntoAFreshBoxMovesTheFocusToTheSecondRow) {
    showlist("Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n");
    // Starts at the button from which Tab leads to the alias box.
    control("logopenbutton")->setFocus();
    heard();
    QTest::keyClick(control("logopenbutton"), Qt::Key_Tab);
    // The key goes through the accessibility bus before the widget gets it, so the focus has to be
    // waited for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == control("aliaswindow"); }));
    const QJsonObject focused =
        want("object:state-changed:focused", {{"role", "table-cell"}, {"detail1", 1}});
    // On Tab the first row is told as the focus though no row is current yet. Down must then go on
    // from the row the reader announced, to Kestrel, and not tell Sparrow a second time.
    EXPECT_EQ(values(heard({focused}), focused, "name"), std::vector<QString>{"Sparrow"});
    QTest::keyClick(control("aliaswindow"), Qt::Key_Down);
    EXPECT_EQ(values(heard({focused}), focused, "name"), std::vector<QString>{"Kestrel"});
}

TEST_F(ScreenReaderTest,
       TheTextOfAPathBoxAndOfTheStatusLineIsOneRunOfAttributesToItsLastCharacter) {
    // Only two of the three texts are set here; the IP list path box must hold a text from the
    // start, or the check for an empty text below fails.
    setpath("logfilepathwindow", "server.log");
    control<QLabel>("indicator")->setText("Values from IP List");
    const QJsonArray read = tree();
    for (const char* name : {"logfilepathwindow", "iplistpathwindow", "indicator"}) {
        SCOPED_TRACE(name);
        const QJsonObject answer =
            ask({{"do", "runs"}, {"path", nodeat(read, control(name)).value("path")}});
        const QString whole = answer.value("text").toString();
        // An empty text has no characters, so the loop over the runs would check nothing and pass.
        ASSERT_FALSE(whole.isEmpty()) << text(answer);
        const QJsonArray runs = answer.value("runs").toArray();
        // The probe gives one run for each character. For "server.log", ten characters, that is
        // ten runs, each of them [0, 10].
        ASSERT_EQ(runs.size(), whole.size());
        for (const QJsonValue& run : runs) {
            EXPECT_EQ(run.toArray(), (QJsonArray{0, static_cast<int>(whole.size())}))
                << text(answer);
        }
    }
}

// Qt's accessibility events as the window raises them, before the stack sees them.
std::vector<std::pair<QObject*, QAccessibleTableModelChangeEvent::ModelChangeType>> modelchanges;
// The handler that was installed before the recorder, possibly null. It and the list above are
// globals because Qt takes a plain function pointer, which cannot carry a state of its own.
QAccessible::UpdateHandler beneath = nullptr;

void recordmodelchange(QAccessibleEvent* event) {
    if (event->type() == QAccessible::TableModelChanged) {
        modelchanges.emplace_back(
            event->object(),
            static_cast<QAccessibleTableModelChangeEvent*>(event)->modelChangeType());
    }
    // Puts the earlier handler back while the event is passed on, since updateAccessibility calls
    // whatever handler is installed: with the recorder still there it would call itself without
    // end. Afterwards the recorder is installed again for the next event. An event raised during
    // the passing on is not recorded.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(beneath);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

TEST_F(ScreenReaderTest, RepopulatingABoxRaisesTheModelChange) {
    // The list is global, so it could still hold the changes of an earlier run of this test.
    modelchanges.clear();
    beneath = QAccessible::installUpdateHandler(&recordmodelchange);
    showlist("Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\n");
    // The recorder is taken out before the checks, so that it does not stay installed for the
    // tests that follow.
    QAccessible::installUpdateHandler(beneath);
    for (const char* name : {"aliaswindow", "ipwindow"}) {
        SCOPED_TRACE(name);
        // Looks for a reset raised by this very widget; other model changes may be in the list
        // beside it.
        EXPECT_NE(std::find(modelchanges.begin(), modelchanges.end(),
                            std::pair{static_cast<QObject*>(control(name)),
                                      QAccessibleTableModelChangeEvent::ModelReset}),
                  modelchanges.end());
    }
    // The stack reads the new rows, not those of before.
    const QJsonValue addresses = nodeat(tree(), control("ipwindow")).value("path");
    EXPECT_EQ(ask({{"do", "row"}, {"path", addresses}, {"row", 1}}).value("name").toString(),
              "198.51.100.4");
}

struct TabInto {
    const char* name;
    int current;          // the row clicked in the alias box first, or -1 for none
    const char* focused;  // the address row then heard as the focus after Tab
};

class TabIntoABoxTest : public ScreenReaderTest, public ::testing::WithParamInterface<TabInto> {};

TEST_P(TabIntoABoxTest, TheBoxReportsTheRowTheKeysActOnAsTheFocus) {
    const TabInto& row = GetParam();
    showlist("Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n");
    auto* aliases = control<ListBoxView>("aliaswindow");
    aliases->setFocus();
    // With -1 no row is clicked, and the boxes are left without a current row.
    if (row.current >= 0) {
        QTest::mouseClick(aliases->viewport(), Qt::LeftButton, {},
                          aliases->rowrect(row.current).center());
    }
    heard();
    // With a reader listening, Qt hands each key to the accessibility bus first and takes it
    // back when the bus answers, so the focus moves a moment later.
    QTest::keyClick(aliases, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == control("ipwindow"); }))
        << QApplication::focusWidget()->objectName().toStdString();
    const QJsonObject focused =
        want("object:state-changed:focused", {{"role", "table-cell"}, {"detail1", 1}});
    const QJsonArray events = heard({focused});
    // Exactly one row may be told: a second one would make a reader speak twice for one Tab.
    EXPECT_EQ(values(events, focused, "name"), std::vector<QString>{row.focused});
    const QJsonObject boxfocused =
        want("object:state-changed:focused", {{"role", "table"}, {"detail1", 1}});
    EXPECT_EQ(values(events, boxfocused, "name"), std::vector<QString>{});
    // The box itself does not claim the focus, which would make a reader go through its rows.
    const QJsonObject box = nodeat(tree(), control("ipwindow"));
    EXPECT_FALSE(box.value("states").toArray().contains("focused")) << text(box);
    // Without a current row the first one stands in, so -1 asks for row 0.
    const QJsonObject item = ask(
        {{"do", "row"}, {"path", box.value("path")}, {"row", row.current < 0 ? 0 : row.current}});
    EXPECT_TRUE(item.value("states").toArray().contains("focused")) << text(item);
}

INSTANTIATE_TEST_SUITE_P(Rows, TabIntoABoxTest,
                         ::testing::Values(TabInto{"NoCurrentRow", -1, "192.0.2.17"},
                                           TabInto{"CurrentRow", 2, "203.0.113.9"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace logutil::testing
