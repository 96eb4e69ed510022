/*
 * Reads the window's QAccessible interfaces inside the process and compares them with its widgets,
 * then tests RowSelection by itself, without a window. The window tests look up a control's
 * interface by object name, act through that interface or through the widget, and read the result
 * on the other side. The two list boxes share one selection and one current row, so a change made
 * through one box is often checked through the other. The RowSelection tests bring a selection to
 * a known state, apply a change, and compare what takechanges and nthselected then answer.
 */
#include <QAccessible>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "window/listboxaccessible.hpp"
#include "window/listboxview.hpp"
#include "window/rowselection.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// What the window tells the accessibility stack, read from its interfaces in the program itself;
// the tests on X read the same through the stack, as a screen reader does.
class AccessibleTest : public WindowTest {
protected:
    // The interface belongs to Qt's accessibility cache, so the tests keep plain pointers to it
    // and delete nothing.
    QAccessibleInterface* of(const char* name) const {
        return QAccessible::queryAccessibleInterface(control(name));
    }

    ListBoxView* box(const char* name) const { return control<ListBoxView>(name); }

    // Both boxes hold the same count rows, row i "alias i" and "address i".
    void fill(std::int32_t count) {
        StringSequence aliases;
        StringSequence addresses;
        // With count 3 the boxes get "alias 0" to "alias 2" and "address 0" to "address 2"; with
        // count 0 both sequences stay empty.
        for (std::int32_t i = 0; i < count; ++i) {
            aliases.push_back("alias " + std::to_string(i));
            addresses.push_back("address " + std::to_string(i));
        }
        // Both boxes get the same count because a row number means the same row in both: the
        // selection they share holds row numbers, not texts.
        box("aliaswindow")->setrows(aliases, count);
        box("ipwindow")->setrows(addresses, count);
    }
};

TEST_F(AccessibleTest, TheWindowIsAFrameWhoseOptionsAreOneGroupOfRadioButtons) {
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), "Talvo Server Log Utility");

    // The group is reached from an option upwards, then checked from the frame downwards, so that
    // a parent link without the matching child link fails.
    QAccessibleInterface* group = of("Option1")->parent();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Search IP List By");
    EXPECT_EQ(group->parent(), frame);
    // indexOfChild gives -1 for an interface that is not a child, so this tells a missing link
    // apart from a wrong index in the next check.
    EXPECT_GE(frame->indexOfChild(group), 0);
    EXPECT_EQ(frame->child(frame->indexOfChild(group)), group);
    ASSERT_EQ(group->childCount(), 2);
    // Only the frame's direct children are looked at here: an option found among them would be
    // read both alone and inside its group.
    for (int i = 0; i < frame->childCount(); ++i) {
        EXPECT_NE(frame->child(i)->role(), QAccessible::RadioButton) << "option outside the group";
        // Each option's text is read once, from its button, not again from the label beside it.
        EXPECT_NE(frame->child(i)->object(), control("Label5"));
        EXPECT_NE(frame->child(i)->object(), control("Label6"));
    }
    // The first tuple fixes the element type, and the second pair of braces is converted to it.
    // The index is the option's place in the group.
    for (const auto& [option, name, index] :
         {std::tuple{"Option1", "Search By IP", 0}, {"Option2", "Search By Alias", 1}}) {
        SCOPED_TRACE(option);
        QAccessibleInterface* button = of(option);
        EXPECT_EQ(group->child(index), button);
        EXPECT_EQ(group->indexOfChild(button), index);
        EXPECT_EQ(button->role(), QAccessible::RadioButton);
        EXPECT_EQ(button->text(QAccessible::Name), name);
        EXPECT_TRUE(button->state().checkable);
        // Option1 is the one checked when the window starts: index 0 expects true, index 1 false.
        EXPECT_EQ(button->state().checked, index == 0);
    }
    // The visible captions stay as they are: the labels, and the hidden captions of the marks.
    EXPECT_EQ(control<QRadioButton>("Option1")->text(), "Option1");
    EXPECT_EQ(control<QLabel>("Label5")->text(), "Search By IP");

    // Only Option2 is pressed; Option1 must clear by itself, as radio buttons of one group exclude
    // each other.
    of("Option2")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(of("Option2")->state().checked);
    EXPECT_FALSE(of("Option1")->state().checked);
}

TEST_F(AccessibleTest, PathBoxesAreLabelledByTheirLabelsAndTheBannerIsNamed) {
    for (const auto& [edit, label] :
         {std::pair{"logfilepathwindow", "Label3"}, std::pair{"iplistpathwindow", "Label4"}}) {
        SCOPED_TRACE(edit);
        // This local hides the fixture's box() inside the loop, so the list boxes cannot be asked
        // for by name here.
        QAccessibleInterface* box = of(edit);
        EXPECT_EQ(box->text(QAccessible::Name), control<QLabel>(label)->text());
        const auto labels = box->relations(QAccessible::Label);
        // The check has to stop the test, since labels[0] below would read past the end of an
        // empty list.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first, of(label));
    }
    EXPECT_EQ(of("Image1")->text(QAccessible::Name), "Talvo Server Log Utility");
}

TEST_F(AccessibleTest, TheStatusLineIsAStatusBarThatGivesItsTextAndANotificationOfIt) {
    QAccessibleInterface* status = of("indicator");
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    ASSERT_NE(status->textInterface(), nullptr);
    // Fatal, because child(0) is dereferenced straight after it.
    ASSERT_EQ(status->childCount(), 1);
    QAccessibleInterface* notification = status->child(0);
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_EQ(notification->parent(), status);
    EXPECT_TRUE(notification->state().invisible) << "an empty status line has nothing to say";

    window.setindicator("Value: Wren NOT FOUND IN IP LIST");
    const QString shown = "Value: Wren NOT FOUND IN IP LIST";
    EXPECT_EQ(status->text(QAccessible::Name), shown);
    EXPECT_EQ(status->textInterface()->characterCount(), shown.size());
    // An end offset of -1 stands for the end of the text.
    EXPECT_EQ(status->textInterface()->text(0, -1), shown);
    // Offsets count from 0 and the end is left out: "Value: " takes 0 to 6, so "Wren" lies at 7 to
    // 10 and the end is 11.
    EXPECT_EQ(status->textInterface()->text(7, 11), "Wren");
    EXPECT_EQ(notification->text(QAccessible::Name), shown);
    EXPECT_FALSE(notification->state().invisible);
}

TEST_F(AccessibleTest, BothBoxesShareTheSelectionThatTheStackSelectsAndClears) {
    fill(5);
    QAccessibleTableInterface* aliases = of("aliaswindow")->tableInterface();
    QAccessibleTableInterface* addresses = of("ipwindow")->tableInterface();
    ASSERT_NE(aliases, nullptr);
    ASSERT_NE(addresses, nullptr);
    EXPECT_EQ(aliases->rowCount(), 5);
    EXPECT_EQ(aliases->columnCount(), 1);
    // With a single column, the child index of a cell is its row number; column 1 is out of range
    // and gives null.
    EXPECT_EQ(aliases->cellAt(3, 0), of("aliaswindow")->child(3));
    EXPECT_EQ(aliases->cellAt(3, 1), nullptr);
    EXPECT_EQ(aliases->cellAt(3, 0)->tableCellInterface()->rowIndex(), 3);

    // selectRow adds to the selection instead of replacing it: row 1 through one box and row 3
    // through the other leave both boxes with 1 and 3. The row selected last, 3, becomes the
    // current one, which the alias box then reports although it was selected through the address
    // box.
    EXPECT_TRUE(aliases->selectRow(1));
    EXPECT_TRUE(addresses->selectRow(3));
    EXPECT_EQ(aliases->selectedRows(), (QList<int>{1, 3}));
    EXPECT_EQ(addresses->selectedRows(), (QList<int>{1, 3}));
    EXPECT_EQ(addresses->selectedRowCount(), 2);
    EXPECT_EQ(box("aliaswindow")->selection().current(), 3);
    EXPECT_TRUE(addresses->unselectRow(1));
    EXPECT_EQ(aliases->selectedRows(), QList<int>{3});
    // Five rows are numbered 0 to 4, so row 5 is refused and the selection stays as it was.
    EXPECT_FALSE(aliases->selectRow(5));

    // A row's own action selects or clears it alone, as Ctrl+Space does.
    QAccessibleActionInterface* row = of("ipwindow")->child(0)->actionInterface();
    ASSERT_NE(row, nullptr);
    row->doAction(QAccessibleActionInterface::toggleAction());
    // Row 3 was selected before and stays so: the toggle adds row 0 to it, and the second toggle
    // takes only row 0 away again.
    EXPECT_EQ(aliases->selectedRows(), (QList<int>{0, 3}));
    EXPECT_TRUE(of("aliaswindow")->child(0)->state().selected);
    row->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(aliases->selectedRows(), QList<int>{3});

    // This action belongs to the box, not to a row; it is done on the alias box and counted in the
    // address box.
    of("aliaswindow")->actionInterface()->doAction(ListBoxAccessible::selectallaction());
    EXPECT_EQ(addresses->selectedRowCount(), 5);
}

TEST_F(AccessibleTest, AFocusedBoxReportsTheRowTheKeysActOnAndNotItself) {
    window.activateWindow();
    // Focus states are reported only for a widget in the active window, so the test cannot go on
    // before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAccessibleInterface* empty = of("aliaswindow");
    box("aliaswindow")->setFocus();
    // Without rows there is no child to carry the focus, so the box reports it itself. Once it has
    // rows, the checks below expect the reverse: a focused child and a box that is not focused.
    EXPECT_EQ(empty->focusChild(), nullptr);
    EXPECT_TRUE(empty->state().focused) << "an empty box has the focus itself";

    // A million rows: the box answers from its count and its selection's bits, row by row only
    // where asked.
    constexpr std::int32_t million = 1000000;
    fill(million);
    QAccessibleInterface* list = of("aliaswindow");
    EXPECT_EQ(list->childCount(), million);
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_EQ(list->indexOfChild(list->focusChild()), 0) << "no current row: the first";
    EXPECT_TRUE(list->focusChild()->state().focused);
    EXPECT_FALSE(list->state().focused);
    // End moves the current row to the last one, 999999, and with it the child that reports the
    // focus; row 0, which stood in while there was no current row, must give it up.
    QTest::keyClick(box("aliaswindow"), Qt::Key_End);
    EXPECT_EQ(list->indexOfChild(list->focusChild()), million - 1);
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), "alias 999999");
    EXPECT_FALSE(list->child(0)->state().focused);
    list->actionInterface()->doAction(ListBoxAccessible::selectallaction());
    EXPECT_EQ(list->tableInterface()->selectedRowCount(), million);
    box("ipwindow")->setFocus();
    EXPECT_EQ(list->focusChild(), nullptr);
    // The current row is shared as well: End was pressed in the alias box, yet the address box
    // reports the same last row on getting the focus.
    EXPECT_EQ(of("ipwindow")->indexOfChild(of("ipwindow")->focusChild()), million - 1);
}

TEST_F(AccessibleTest, EveryTextBoxGivesItsTextAsOneRunOfAttributesItsLastCharacterIncluded) {
    QInputDialog search;
    search.setTextValue("10.1");
    // The dialog is not shown; it only supplies a line edit that Qt made itself, to be checked
    // beside one of the window's own.
    auto* entry = search.findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    control<QLineEdit>("iplistpathwindow")->setText("c:\\logs\\iplist.txt");
    for (QLineEdit* box : {entry, control<QLineEdit>("iplistpathwindow")}) {
        SCOPED_TRACE(box->text().toStdString());
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        ASSERT_NE(text, nullptr);
        const int count = text->characterCount();
        EXPECT_EQ(text->text(0, count), box->text());
        for (int offset = 0; offset < count; ++offset) {
            // Both ends start at -1, so a call that leaves them unwritten fails the checks below,
            // as would a run that stops before the last character.
            int start = -1;
            int end = -1;
            text->attributes(offset, &start, &end);
            EXPECT_EQ(start, 0);
            EXPECT_EQ(end, count);
        }
        // The first argument is the index of the selection, then come start and end, the end left
        // out: 1 to 3 in "10.1" selects "0.", the two characters that mid(1, 2) gives.
        text->setSelection(0, 1, 3);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        EXPECT_EQ(box->selectedText(), box->text().mid(1, 2));
        EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
        EXPECT_EQ(text->cursorPosition(), box->cursorPosition());
    }
    // Typing through the stack is typing into the box, which runs the path check as keys do.
    QAccessibleInterface* path = of("iplistpathwindow");
    // Replaces the characters at 0 and 1, "c:", so the rest of the path must survive in the
    // window's state.
    path->editableTextInterface()->replaceText(0, 2, "d:");
    EXPECT_EQ(state(window).iplistpath, "d:\\logs\\iplist.txt");
}

// One case of the test below: act changes a prepared selection and rows is what takechanges must
// then give, in that order. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores. act is a plain function pointer, so its lambda cannot capture.
struct Change {
    const char* name;
    void (*act)(RowSelection&);
    std::vector<std::int32_t> rows;
};

// Both ends are included: span(70, 99) gives 30 rows. A last below first gives none.
std::vector<std::int32_t> span(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> rows;
    for (std::int32_t row = first; row <= last; ++row) {
        rows.push_back(row);
    }
    return rows;
}

class RowSelectionChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(RowSelectionChangeTest, TellsEachRowSelectedOrClearedSinceItLastToldTheCurrentFirst) {
    RowSelection selection;
    // The two extendto calls leave rows 70 to 130 selected, with 130 current. The first
    // takechanges then drains what they recorded, so that only the changes of act are left to
    // tell.
    selection.reset(200);
    selection.extendto(70, false);
    selection.extendto(130, false);
    selection.takechanges(1000);
    GetParam().act(selection);
    EXPECT_EQ(selection.takechanges(1000), GetParam().rows);
    EXPECT_EQ(selection.takechanges(1000), std::vector<std::int32_t>{}) << "told twice";
}

// Takes the first list by value, to append to that copy and return it; both lists keep their
// order, and no duplicates are removed.
std::vector<std::int32_t> operator+(std::vector<std::int32_t> first,
                                    const std::vector<std::int32_t>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The cases start from rows 70 to 130 selected. Selecting 150 alone tells 150, then the 61 rows
// cleared. Selecting 100 alone does not tell 100, which was selected already. Extending to 135
// tells the current row 135 first, then 131 to 134. Clearing tells 130 first, as it is still
// current. A reset tells nothing, although it drops the selection.
INSTANTIATE_TEST_SUITE_P(
    Changes, RowSelectionChangeTest,
    ::testing::Values(Change{"Nothing", [](RowSelection&) {}, {}},
                      Change{"OneRowAlone", [](RowSelection& s) { s.selectonly(150); },
                             std::vector<std::int32_t>{150} + span(70, 130)},
                      Change{"OneRowInside", [](RowSelection& s) { s.selectonly(100); },
                             span(70, 99) + span(101, 130)},
                      Change{"ToggleOff", [](RowSelection& s) { s.toggle(129); }, {129}},
                      Change{"ARangeAdded",
                             [](RowSelection& s) { s.extendto(135, true); },
                             {135, 131, 132, 133, 134}},
                      Change{"All", [](RowSelection& s) { s.selectall(); },
                             span(0, 69) + span(131, 199)},
                      Change{"Clear", [](RowSelection& s) { s.clear(); },
                             std::vector<std::int32_t>{130} + span(70, 129)},
                      Change{"Reset", [](RowSelection& s) { s.reset(10); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit cuts the list for good: of a million rows selected, three are told, the current one
// and the two lowest, and the second call gives none of the others.
TEST(RowSelectionChanges, TellNoMoreRowsThanAskedTheCurrentAmongThemHoweverFar) {
    RowSelection selection;
    selection.reset(1000000);
    selection.moveto(999999);
    selection.selectall();
    EXPECT_EQ(selection.takechanges(3), (std::vector<std::int32_t>{999999, 0, 1}));
    EXPECT_EQ(selection.takechanges(3), std::vector<std::int32_t>{}) << "the rest told too";
}

// Collects the rows by walking the selection, which gives the nthselected test an answer to
// compare with that does not come from nthselected.
std::vector<std::int32_t> selectedrows(const RowSelection& selection) {
    std::vector<std::int32_t> rows;
    selection.foreachselected([&](std::int32_t row) { rows.push_back(row); });
    return rows;
}

// Asked for each place in turn, from the last back to the first, and again after each change.
TEST(RowSelectionNth, GivesTheRowAtEachPlaceAmongTheSelectedInAnyOrderOfAskingAndAfterAChange) {
    // Starts with rows 5, 64, 127, 128 and 999 selected: rows on both sides of multiples of 64,
    // and the last row.
    RowSelection selection;
    selection.reset(1000);
    selection.extendto(5, false);
    selection.toggle(64);
    selection.toggle(127);
    selection.toggle(128);
    selection.toggle(999);
    // The changes build on each other, as they act on one selection in this order. The first does
    // nothing, so the starting state is checked too.
    const std::vector<std::function<void(RowSelection&)>> changes = {
        [](RowSelection&) {},
        [](RowSelection& s) { s.toggle(3); },
        [](RowSelection& s) { s.toggle(500); },
        [](RowSelection& s) { s.extendto(700, true); },
        [](RowSelection& s) { s.selectonly(63); },
        [](RowSelection& s) { s.clear(); },
        [](RowSelection& s) { s.selectall(); },
    };
    for (std::size_t c = 0; c < changes.size(); ++c) {
        changes[c](selection);
        const std::vector<std::int32_t> rows = selectedrows(selection);
        const auto count = static_cast<std::int32_t>(rows.size());
        std::vector<std::int32_t> forward;
        std::vector<std::int32_t> backward(rows.size());
        // Asks from both ends by turns: with 5 rows the places asked are 0, 4, 1, 3, 2, 2, 3, 1,
        // 4, 0. An answer that relied on the place asked before it would show up in forward or
        // backward.
        for (std::int32_t n = 0; n < count; ++n) {
            forward.push_back(selection.nthselected(n));
            backward[static_cast<std::size_t>(count - 1 - n)] =
                selection.nthselected(count - 1 - n);
        }
        EXPECT_EQ(forward, rows) << "change " << c;
        EXPECT_EQ(backward, rows) << "change " << c;
        // One place past the last selected row gives -1. After clear, count is 0, so the loop asks
        // nothing and this checks place 0 of an empty selection.
        EXPECT_EQ(selection.nthselected(count), -1) << "change " << c;
        EXPECT_EQ(selection.nthselected(-1), -1) << "change " << c;
    }
}

}  // namespace
}  // namespace logutil::testing
