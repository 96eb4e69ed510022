/*
 * Drives the dialogs that QtDialogs opens, both directly and through a shown Main window, and
 * checks what they show, what they return and what they leave behind. A dialog holds up the call
 * that opens it, so a ModalAnswerer has to exist before that call. Its callback runs while the
 * dialog is open, copies what it sees into locals of the test and then presses a button or closes
 * the dialog. Once the opening call has returned, the test checks gaveup and then compares the
 * recorded values.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/modalanswerer.hpp"
#include "window/overridecursor.hpp"
#include "window/qtdialogs.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// Filled in while the box is open, because the tests compare only after it has closed. The buttons
// belong to the box, so the test uses just their count afterwards. The modality starts as
// NonModal, which differs from the expected value, and an empty cursor means that no override
// cursor was set.
struct SeenMessage {
    QString title;
    QString text;
    QList<QAbstractButton*> buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::optional<Qt::CursorShape> cursor;
};

// Reads the open message box and clicks its OK button.
std::function<void(QWidget*)> pressok(SeenMessage& seen) {
    // The callback holds a reference, so the SeenMessage must outlive the answerer; the tests
    // declare it first.
    return [&seen](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        // A failed ASSERT returns from this callback only, not from the test that opened the box.
        ASSERT_NE(box, nullptr) << dialog->metaObject()->className();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->buttons();
        seen.modality = box->windowModality();
        seen.icon = box->icon();
        // overrideCursor() gives null when no override is active, and seen.cursor then stays
        // empty.
        if (const QCursor* cursor = QApplication::overrideCursor()) {
            seen.cursor = cursor->shape();
        }
        // The click ends the dialog, so it has to come after all the reading.
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

TEST(QtDialogsTest, RealWindowShowsThePathCheckInAnApplicationModalMessageBoxWithOkAlone) {
    Main window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* iplist = control<QLineEdit>(window, "iplistpathwindow");
    // Selects the present path, so that the typed one replaces it instead of being added to it.
    QTest::keyClick(iplist, Qt::Key_A, Qt::ControlModifier);
    SeenMessage seen;
    // The message opens while keyClicks is still running, so the answerer must be in place before
    // the typing starts.
    ModalAnswerer answerer(pressok(seen));
    QTest::keyClicks(iplist, "c:\\logs\\");

    EXPECT_FALSE(answerer.gaveup);
    EXPECT_EQ(answerer.answered, 1);
    EXPECT_EQ(seen.title, "Talvo Server Log Utility");
    EXPECT_EQ(seen.text,
              "The path for the Log File and the IP List should not be the same. Please Re-Enter.");
    ASSERT_EQ(seen.buttons.size(), 1);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    // The typed text was "c:\logs\", yet both the field and the stored path must end as "c:\".
    // Checking the two together catches one being put back without the other.
    EXPECT_EQ(iplist->text(), "c:\\");
    EXPECT_EQ(state(window).iplistpath, "c:\\");
}

// Presses a button of an open input dialog, after typing the text into its field.
void answerinput(QInputDialog* input, const QString& typed,
                 QDialogButtonBox::StandardButton pressed) {
    // QInputDialog has no accessor for its field or its button box, so both are looked up among
    // its children by type.
    auto* field = input->findChild<QLineEdit*>();
    auto* buttons = input->findChild<QDialogButtonBox*>();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(pressed), nullptr);
    // An empty text sends no keys, so whatever the field already holds is submitted unchanged.
    QTest::keyClicks(field, typed);
    QTest::mouseClick(buttons->button(pressed), Qt::LeftButton);
}

// Shows the window and loads an IP list of those bytes into it.
void showwithlist(Main& window, const TempDir& folder, const std::string& list) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    control<QLineEdit>(window, "iplistpathwindow")
        ->setText(QString::fromStdString(folder.write("iplist.txt", list)));
    control<QPushButton>(window, "listopenbutton")->click();
    // The search button being enabled shows that the list was loaded. A failure here leaves only
    // this helper, and the calling test goes on.
    ASSERT_TRUE(control<QPushButton>(window, "searchbutton")->isEnabled());
}

TEST(QtDialogsTest, RealWindowAsksForTheSearchAndAnswersCancelWithAMessageAndTheDialogAgain) {
    TempDir folder;
    Main window;
    showwithlist(window, folder, "Kestrel, 10.1.2.3\r\nBobby, 110.1.2.3\r\n");

    std::vector<QString> seen;  // kind and caption of each dialog, in order
    ModalAnswerer answerer([&seen](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen.push_back("message: " + box->text());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            seen.push_back("input: " + input->windowTitle());
            // The size is 1 only just after the first caption is stored. The message makes it 2
            // and the second input dialog 3, so that one gets "10.1" and OK.
            const bool first = seen.size() == 1;
            answerinput(input, first ? "10" : "10.1",
                        first ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
        } else {
            dialog->close();
        }
    });
    // This one click runs through all three dialogs before it returns.
    control<QPushButton>(window, "searchbutton")->click();

    EXPECT_FALSE(answerer.gaveup);
    EXPECT_EQ(seen, (std::vector<QString>{
                        "input: Search List By IP Address",
                        "message: You have entered a value that does appear to be an IP or subnet "
                        "range. Please re-enter.",
                        "input: Search List By IP Address"}));
    EXPECT_EQ(control<ListBoxView>(window, "aliaswindow")->toPlainText(), "Kestrel\n");
    EXPECT_EQ(control<ListBoxView>(window, "ipwindow")->toPlainText(), "10.1.2.3\n");
    EXPECT_EQ(control<QLabel>(window, "indicator")->text(), "Values from IP List Search");
}

// A single row is copied without a line end, which the search dialog would turn into a blank.
TEST(QtDialogsTest, AnAddressCopiedFromAListBoxAndPastedIntoTheSearchDialogIsFound) {
    TempDir folder;
    Main window;
    showwithlist(window, folder, "Kestrel, 10.1.2.3\r\nHeron, 10.100.5.6\r\n");
    control<QPushButton>(window, "displaylist")->click();
    auto* addresses = control<ListBoxView>(window, "ipwindow");
    // Rows count from 0, so this selects Heron's address, 10.100.5.6. The click goes to the
    // viewport, in whose coordinates the row's rectangle is given.
    QTest::mouseClick(addresses->viewport(), Qt::LeftButton, {}, addresses->rowrect(1).center());
    QTest::keyClick(addresses, Qt::Key_C, Qt::ControlModifier);

    ModalAnswerer answerer([](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr) << dialog->metaObject()->className();
        QTest::keyClick(input->findChild<QLineEdit*>(), Qt::Key_V, Qt::ControlModifier);
        // The field already holds the pasted address, so nothing more is typed before OK.
        answerinput(input, QString(), QDialogButtonBox::Ok);
    });
    control<QPushButton>(window, "searchbutton")->click();
    EXPECT_FALSE(answerer.gaveup);
    EXPECT_EQ(answerer.answered, 1);
    EXPECT_EQ(control<QLabel>(window, "indicator")->text(), "Values from IP List Search");
    EXPECT_EQ(addresses->toPlainText(), "10.100.5.6\n");
    EXPECT_EQ(control<ListBoxView>(window, "aliaswindow")->toPlainText(), "Heron\n");
}

TEST(QtDialogsTest, MessageAndInputBoxesShowTheirTextsInTheFontOfTheWindow) {
    Main window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtDialogs dialogs(&window);
    std::vector<std::string> otherfont;  // the parts of a dialog shown in another font
    ModalAnswerer answerer([&](QWidget* dialog) {
        for (QWidget* part : dialog->findChildren<QWidget*>()) {
            // Only labels, buttons and line edits are compared; plain containers show no text of
            // their own.
            const bool text = qobject_cast<QLabel*>(part) != nullptr ||
                              qobject_cast<QAbstractButton*>(part) != nullptr ||
                              qobject_cast<QLineEdit*>(part) != nullptr;
            if (text && part->isVisible() && part->font() != window.font()) {
                otherfont.push_back(std::string(part->metaObject()->className()) + " in " +
                                    part->font().toString().toStdString());
            }
        }
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else {
            dialog->close();
        }
    });
    dialogs.showmessage("The Log File you have specified is empty.");
    dialogs.asktext("Please enter a player alias or a part of the alias:", "Search");

    EXPECT_FALSE(answerer.gaveup);
    // Without this count the empty list below would also pass if no dialog had been looked at.
    EXPECT_EQ(answerer.answered, 2);
    EXPECT_EQ(otherfont, std::vector<std::string>{})
        << "the window's font is " << window.font().toString().toStdString();
}

// A window manager cuts a title wider than the dialog: the title, in the window's font or the
// desktop's title font, and the title bar's icon and buttons beside it fit the dialog's width.
TEST(QtDialogsTest, SearchDialogIsWideEnoughForItsTitleInTheFontOfTheWindow) {
    TempDir folder;
    Main window;
    showwithlist(window, folder, "Kestrel, 10.1.2.3\r\n");
    std::vector<std::string> narrow;
    ModalAnswerer answerer([&](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr) << dialog->metaObject()->className();
        // The bar's height stands for the width of one icon or button, and room for three is asked
        // for. With a title of 180 pixels and a bar of 24, the dialog must be at least 180 + 72 =
        // 252 pixels wide.
        const int bar = input->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, input);
        const QString caption = input->windowTitle();
        // Which of the two fonts draws the title is not known here, so the wider result counts.
        const int title = std::max(window.fontMetrics().horizontalAdvance(caption),
                                   QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont))
                                       .horizontalAdvance(caption));
        if (input->width() < title + 3 * bar) {
            narrow.push_back(input->windowTitle().toStdString() + " is " +
                             std::to_string(input->width()) + " pixels wide, its title " +
                             std::to_string(title));
        }
        answerinput(input, "0.", QDialogButtonBox::Ok);
    });
    for (const char* option : {"Option1", "Option2"}) {
        control<QRadioButton>(window, option)->click();
        control<QPushButton>(window, "searchbutton")->click();
    }
    EXPECT_FALSE(answerer.gaveup);
    // Two searches and two answers: the entry "0." brought up no further dialog under either
    // option.
    EXPECT_EQ(answerer.answered, 2);
    EXPECT_EQ(narrow, std::vector<std::string>{});
}

TEST(QtDialogsTest, AMessageInTheMiddleOfABusyCommandShowsTheOrdinaryPointer) {
    QtDialogs dialogs(nullptr);
    SeenMessage seen;
    {
        // The inner block ends the wait cursor's life before the last check, which expects no
        // override to be left.
        const OverrideCursor busy(Qt::WaitCursor);
        ModalAnswerer answerer(pressok(seen));
        dialogs.showmessage("The Log File you have specified is empty.");
        EXPECT_FALSE(answerer.gaveup);
        // Once the message has closed, the wait cursor must be back, since the busy command is
        // still going on.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // An empty optional is unequal to any shape, so this also fails if no override cursor was set
    // during the message.
    EXPECT_EQ(seen.cursor, Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// One case for AskTextTest: what is typed, which button is pressed and what asktext must then
// return. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct Answer {
    const char* name;
    const char* typed;
    QDialogButtonBox::StandardButton pressed;
    std::string returned;
};

// GoogleTest finds this through the namespace of Answer and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const Answer& value, std::ostream* out) {
    *out << value.name;
}

class AskTextTest : public ::testing::TestWithParam<Answer> {};

TEST_P(AskTextTest, AsksInAnApplicationModalInputBoxAndCancelGivesTheEmptyText) {
    QString title;
    QString prompt;
    QString startingtext;
    Qt::WindowModality modality = Qt::NonModal;
    bool hascancel = false;
    ModalAnswerer answerer([&](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr) << dialog->metaObject()->className();
        title = input->windowTitle();
        prompt = input->labelText();
        // Read before answerinput types, so this is the text the dialog opened with.
        startingtext = input->textValue();
        modality = input->windowModality();
        auto* buttons = input->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        hascancel = buttons->button(QDialogButtonBox::Cancel) != nullptr;
        answerinput(input, QString::fromLatin1(GetParam().typed), GetParam().pressed);
    });
    QtDialogs dialogs(nullptr);
    const std::string returned =
        dialogs.asktext("Please enter a player alias or a part of the alias:\r\n(Case sensitive)",
                        "Search List By Player Alias");

    EXPECT_FALSE(answerer.gaveup);
    EXPECT_EQ(answerer.answered, 1);
    EXPECT_EQ(returned, GetParam().returned);
    EXPECT_EQ(title, "Search List By Player Alias");
    // The prompt was passed with "\r\n" and must reach the label with "\n" alone.
    EXPECT_EQ(prompt, "Please enter a player alias or a part of the alias:\n(Case sensitive)");
    EXPECT_EQ(startingtext, "");
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_TRUE(hascancel);
}

// Cancel after typing and OK on an empty field both give the empty text, so a caller cannot tell
// them apart. Blanks around an entry come back as typed: " 10.1 " stays " 10.1 ".
INSTANTIATE_TEST_SUITE_P(
    Answers, AskTextTest,
    ::testing::Values(Answer{"TypedThenOk", "Bob", QDialogButtonBox::Ok, "Bob"},
                      Answer{"TypedThenCancel", "Bob", QDialogButtonBox::Cancel, ""},
                      Answer{"NothingThenOk", "", QDialogButtonBox::Ok, ""},
                      Answer{"BlanksKeptAsTyped", " 10.1 ", QDialogButtonBox::Ok, " 10.1 "}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace logutil::testing
