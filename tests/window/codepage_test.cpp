#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <iterator>
#include <set>

#include "support/tempdir.hpp"
#include "window/codepage.hpp"
#include "window/listboxview.hpp"
#include "window/modalanswerer.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

TEST(CodePageTest, EveryByteIsOneCharacterOfItsOwnAndComesBackUnchanged) {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    const QString text = fromcodepage(bytes);
    ASSERT_EQ(text.size(), 256);
    // A set drops duplicates, so 256 entries from 256 characters means no two bytes share one.
    EXPECT_EQ(std::set<QChar>(text.begin(), text.end()).size(), 256u);
    EXPECT_EQ(tocodepage(text), bytes);
}

TEST(CodePageTest, BytesShowAsTheirWindows1252Characters) {
    const struct {
        unsigned char byte;
        char16_t shown;
    } cases[] = {{0x41, u'A'},      {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'},
                 {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x99, u'\u2122'},
                 {0x9D, u'\u009D'}, {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xC1, u'\u00C1'},
                 {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'}, {0x00, u'\0'}};
    for (const auto& c : cases) {
        // The count-and-character constructor keeps the 0x00 case as a string of length one; built
        // from a C string it would be empty.
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(fromcodepage(byte), QString(QChar(c.shown))) << int{c.byte};
    }
}

TEST(CodePageTest, ACharacterTheCodePageLacksBecomesOneQuestionMark) {
    // U+0100, U+0080 (0x80 is the euro sign here) and an emoji made of two surrogates.
    EXPECT_EQ(tocodepage(QString::fromUtf8("\xC4\x80-\xC2\x80-\xF0\x9F\x98\x80-\xE2\x82\xAC")),
              "?-?-?-\x80");
}

// A log whose names differ only in one high-bit byte, use each byte Windows-1252 leaves undefined,
// or are valid UTF-8; one address ends in 0xFF.
constexpr const char* colouredlog =
    "[21:03:09] Server: (\xC1rmor connected from 10.0.0.1)\n"
    "[21:03:10] Server: (\xC2rmor connected from 10.0.0.2)\n"
    "[21:03:11] Server: (a\x81 connected from 10.0.0.3)\n"
    "[21:03:12] Server: (a\x8D connected from 10.0.0.4)\n"
    "[21:03:13] Server: (a\x8F connected from 10.0.0.5)\n"
    "[21:03:14] Server: (a\x90 connected from 10.0.0.6)\n"
    "[21:03:15] Server: (a\x9D connected from 10.0.0.7)\n"
    "[21:03:16] Server: (Jos\xC3\xA9 connected from 10.0.0.\xFF)\n";

// Types characters as a keyboard layout that has them would: QTest's key clicks know ASCII only.
void typecharacters(QWidget* widget, const QString& text) {
    // The loop goes by UTF-16 unit, so a character outside the basic plane would arrive as two
    // separate key presses.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers at once and takes no ownership, so events on the stack are fine here;
        // postEvent would need them on the heap.
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Members are destroyed in reverse order, so the window goes before the folder holding the files
// it opened.
class CodePageWindowTest : public ::testing::Test {
protected:
    TempDir folder;
    Main window;

    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void load(const char* box, const char* button, const char* name, const std::string& bytes) {
        auto* edit = control<QLineEdit>(window, box);
        edit->setText(QString::fromStdString(folder.write(name, bytes)));
        QTest::mouseClick(control<QPushButton>(window, button), Qt::LeftButton);
    }

    // Each row ends in a newline, so split leaves an empty piece after the last one, which is
    // dropped. An empty box gives one empty piece and so an empty list.
    QStringList rows(const char* box) const {
        QStringList shown = control<ListBoxView>(window, box)->toPlainText().split('\n');
        shown.removeLast();
        return shown;
    }

    // Selects the first row of a list box and copies it with Ctrl+C.
    void copyfirstrow(const char* box) {
        auto* list = control<ListBoxView>(window, box);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowrect(0).center());
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    }

    // Runs Search By Alias, answering the real input dialog with what enter does to its entry.
    void searchbyalias(const std::function<void(QLineEdit*)>& enter) {
        QTest::mouseClick(control<QRadioButton>(window, "Option2"), Qt::LeftButton);
        // The answerer has to exist before the search button is clicked, because the dialog is
        // answered while that click is still being handled.
        ModalAnswerer answerer([&enter](QWidget* dialog) {
            // A failed ASSERT in this lambda leaves only the lambda, before accept is reached.
            auto* input = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(input, nullptr) << dialog->metaObject()->className();
            auto* entry = input->findChild<QLineEdit*>();
            ASSERT_NE(entry, nullptr);
            enter(entry);
            input->accept();
        });
        QTest::mouseClick(control<QPushButton>(window, "searchbutton"), Qt::LeftButton);
        // These checks end only this helper when they fail; the calling test goes on to its own
        // expectations.
        ASSERT_FALSE(answerer.gaveup);
        ASSERT_EQ(answerer.answered, 1);
    }

    QString indicator() const { return control<QLabel>(window, "indicator")->text(); }
};

TEST_F(CodePageWindowTest, DisplayShowsEveryByteOfANameAndNoTwoNamesAlike) {
    load("logfilepathwindow", "logopenbutton", "server.log", colouredlog);
    QTest::mouseClick(control<QPushButton>(window, "displaylogval"), Qt::LeftButton);

    const QStringList aliases = rows("aliaswindow");
    // The rows come in byte order, not log order: J (0x4A), a (0x61), then 0xC1 and 0xC2. The
    // UTF-8 name shows as two characters for its last two bytes, 0xC3 and 0xA9, because every byte
    // is shown by itself.
    EXPECT_EQ(aliases,
              (QStringList{QString::fromUtf8("Jos\xC3\x83\xC2\xA9"), QString::fromUtf16(u"a\u0081"),
                           QString::fromUtf16(u"a\u008D"), QString::fromUtf16(u"a\u008F"),
                           QString::fromUtf16(u"a\u0090"), QString::fromUtf16(u"a\u009D"),
                           QString::fromUtf16(u"\u00C1rmor"), QString::fromUtf16(u"\u00C2rmor")}));
    EXPECT_EQ(std::set<QString>(aliases.begin(), aliases.end()).size(),
              static_cast<std::size_t>(aliases.size()));
    // The first row is the name from the last log line, so its address is the one ending in 0xFF.
    EXPECT_EQ(rows("ipwindow").first(), QString::fromUtf16(u"10.0.0.\u00FF"));
}

TEST_F(CodePageWindowTest, ANameCopiedFromAListBoxAndPastedIntoTheSearchIsFound) {
    // A hex escape takes in every hex digit after it, so a name continuing with a letter from a to
    // f needs its literal split there.
    load("iplistpathwindow", "listopenbutton", "iplist.txt",
         "\xC1rmor, 10.0.0.1\r\n\xC2rmor, 10.0.0.2\r\nOther, 10.0.0.3\r\n");
    QTest::mouseClick(control<QPushButton>(window, "displaylist"), Qt::LeftButton);
    copyfirstrow("aliaswindow");
    ASSERT_EQ(QApplication::clipboard()->text(), QString::fromUtf16(u"\u00C1rmor"));

    searchbyalias([](QLineEdit* entry) { QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier); });
    EXPECT_EQ(indicator(), "Values from IP List Search");
    EXPECT_EQ(rows("aliaswindow"), QStringList{QString::fromUtf16(u"\u00C1rmor")});
    EXPECT_EQ(rows("ipwindow"), QStringList{"10.0.0.1"});
}

TEST_F(CodePageWindowTest, TypingTheShownCharacterFindsTheNameAndAMissQuotesItInTheCaption) {
    load("iplistpathwindow", "listopenbutton", "iplist.txt",
         "\xC1rmor, 10.0.0.1\r\n\xC2rmor, 10.0.0.2\r\n");
    // One typed character is enough to match, and it must pick the 0xC1 name without the 0xC2 one.
    searchbyalias([](QLineEdit* entry) { typecharacters(entry, QString::fromUtf16(u"\u00C1")); });
    EXPECT_EQ(rows("aliaswindow"), QStringList{QString::fromUtf16(u"\u00C1rmor")});

    // The euro sign is byte 0x80 in the code page, so the caption shows it only if the search text
    // is converted back for display.
    searchbyalias([](QLineEdit* entry) { typecharacters(entry, QString::fromUtf16(u"\u20ACx")); });
    EXPECT_EQ(indicator(), QString::fromUtf16(u"Value: \u20ACx NOT FOUND IN IP LIST"));
}

TEST_F(CodePageWindowTest, APathWithCharactersBeyondAsciiKeepsTheFileSystemsEncodingAndOpens) {
    load("logfilepathwindow", "logopenbutton", "s\xC3\xABrver-\xC3\x84rger.log", colouredlog);
    EXPECT_EQ(indicator(), "Duplicate Log Values Removed");
    EXPECT_EQ(state(window).loggedcount, 8);
}

TEST_F(CodePageWindowTest, OverWriteAfterACombineWritesTheBytesOfEveryNameUnchanged) {
    load("logfilepathwindow", "logopenbutton", "server.log", colouredlog);
    load("iplistpathwindow", "listopenbutton", "iplist.txt", "\xE9t\xE9, 10.9.9.\x80\r\n");
    QTest::mouseClick(control<QPushButton>(window, "Combinebutton"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(window, "writebutton"), Qt::LeftButton);

    std::ifstream written(folder.path() / "iplist.txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), {}};
    // Eight log names and one list name give nine lines in byte order, with 0xE9 last. Each ends
    // in CR LF although the log used LF alone, which is why the file is read in binary mode.
    EXPECT_EQ(bytes,
              "Jos\xC3\xA9, 10.0.0.\xFF\r\n"
              "a\x81, 10.0.0.3\r\n"
              "a\x8D, 10.0.0.4\r\n"
              "a\x8F, 10.0.0.5\r\n"
              "a\x90, 10.0.0.6\r\n"
              "a\x9D, 10.0.0.7\r\n"
              "\xC1rmor, 10.0.0.1\r\n"
              "\xC2rmor, 10.0.0.2\r\n"
              "\xE9t\xE9, 10.9.9.\x80\r\n");
}

}  // namespace
}  // namespace logutil::testing
