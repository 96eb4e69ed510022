/*
 * Checks the help the two path boxes give beyond typing: completing names from a folder, and
 * taking files or text dropped on them. Each test gets a temporary folder with two files and a
 * subfolder, and an active window for the keys and the list of names. Names are read in the
 * background and a dropped file's path is written after the drop is answered, so the tests wait or
 * run the event loop before they look at the result. Both ways of entering a path are followed
 * through to the field of the window's state, and a drop of the other box's path meets the same
 * refusal as a typed one.
 */
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/cases.hpp"
#include "support/tempdir.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

constexpr const char* samepath =
    "The path for the Log File and the IP List should not be the same. Please Re-Enter.";

// A folder of two files and a subfolder, to complete names from and to drop files out of.
class PathEditTest : public WindowTest {
protected:
    // A member of the fixture, which GoogleTest builds anew for each test, so no test sees
    // another's files.
    TempDir folder;

    void SetUp() override {
        WindowTest::SetUp();
        folder.write("server.log", "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n");
        folder.write("iplist.txt", "Sparrow, 192.0.2.17\r\n");
        std::filesystem::create_directory(folder.path() / "saved");
        // Keyboard focus takes effect only in the active window, so the tests must not start
        // before it is. A failed ASSERT in SetUp skips the test's body.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QLineEdit* box(const char* name) const { return control<QLineEdit>(name); }
    std::string field(const char* name) const {
        // Made a std::string because == on two char pointers would compare addresses. Any name but
        // this one reads the IP list path.
        return std::string(name) == "logfilepathwindow" ? state(window).logfilepath
                                                        : state(window).iplistpath;
    }
    struct Answer {
        bool entered;           // the drag was accepted on entering the box
        bool dropped;           // the drop was accepted
        Qt::DropAction action;  // the action answered to the drop
    };
    // Drags the data onto the box and drops it there, as a file manager does: Qt hands the drop
    // to the widget that accepted the drag.
    static Answer dragon(QLineEdit* edit, const QMimeData& data, QPoint at, Qt::DropActions offered,
                         Qt::DropAction proposed) {
        // The events keep a pointer to the data, so it has to outlive both sends; sendEvent
        // returns once the box has handled the event. The position is in the box's own
        // coordinates.
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        // The event's constructor picks an action from those offered; this replaces it with the
        // one the drag source proposes.
        enter.setDropAction(proposed);
        QCoreApplication::sendEvent(edit, &enter);
        // Sent even when the box refused the drag, so a refused case also shows that a drop by
        // itself is not taken.
        QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(proposed);
        QCoreApplication::sendEvent(edit, &drop);
        return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
    }

    // A path of the folder as the program shows it, with the platform's separators.
    QString native(const std::string& name) const {
        // An empty name gives the folder with a separator at its end, since path's / operator adds
        // one, so a name can be typed straight after it.
        return QDir::toNativeSeparators(QString::fromStdString((folder.path() / name).string()));
    }
};

// Makes the test folder the working folder while it lives.
class WorkingFolder {
public:
    // The old folder is read in the initialiser, before the body changes it.
    explicit WorkingFolder(const std::filesystem::path& path) : before_(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(path.string()));
    }
    // Runs even when an ASSERT leaves the test early, so later tests in this process resolve
    // relative paths as before.
    ~WorkingFolder() { QDir::setCurrent(before_); }
    // A copy would put the old folder back a second time, and perhaps too early.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    QString before_;
};

struct Completion : NamedCase {
    const char* box;
    bool fromworkingfolder;  // typed without the folder in front, from the working folder
    const char* typed;       // the start of a name in the folder, typed key by key
    const char* offered;     // the one name offered for it
};

class CompletionTest : public PathEditTest, public ::testing::WithParamInterface<Completion> {};

TEST_P(CompletionTest, OffersTheNameForTheTypedStartAndTakingItSetsThePath) {
    const Completion& row = GetParam();
    // Filled only for a relative case, and alive to the end of the test, since the names are
    // looked up while the keys are typed. emplace builds it in place because it cannot be copied.
    std::optional<WorkingFolder> working;
    QString before;
    if (row.fromworkingfolder) {
        working.emplace(folder.path());
    } else {
        // Ends with a separator, so the typed letters begin a name inside the folder.
        before = native("");
    }
    QLineEdit* edit = box(row.box);
    edit->setFocus();
    // Setting the text offers nothing by itself; the keystrokes after it start the completion.
    edit->setText(before);
    QTest::keyClicks(edit, QString::fromLatin1(row.typed));

    // The folder is read in the background; the offer comes once it has been.
    QCompleter* completer = edit->completer();
    ASSERT_NE(completer, nullptr);
    // An open list is not enough: after "s" both "server.log" and "saved" fit, and the second
    // letter leaves one. The wait runs the event loop, which the background reading needs to
    // deliver its names.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return completer->popup()->isVisible() && completer->completionCount() == 1;
    })) << "offered "
        << completer->completionCount() << " names";
    // The list shows the bare name, while the box receives it with the folder in front.
    EXPECT_EQ(completer->completionModel()->index(0, 0).data().toString(),
              QString::fromLatin1(row.offered));

    // Down moves onto the single entry and Return takes it; the keys go to the list because it
    // holds the keyboard while open.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    const QString expected = before + QString::fromLatin1(row.offered);
    EXPECT_FALSE(completer->popup()->isVisible());
    EXPECT_EQ(edit->text(), expected);
    // Shows that a name taken from the list reaches the field as typed text does.
    EXPECT_EQ(field(row.box), expected.toStdString());
    EXPECT_TRUE(dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, CompletionTest,
    ::testing::Values(
        Completion{{"FileNameInTheLogBox"}, "logfilepathwindow", false, "se", "server.log"},
        Completion{{"FolderNameInTheIpListBox"}, "iplistpathwindow", false, "sa", "saved"},
        Completion{{"NameFromTheWorkingFolderStaysRelative"},
                   "iplistpathwindow",
                   true,
                   "ip",
                   "iplist.txt"}),
    casename);

TEST_F(PathEditTest, ListClosesOnceTheTypedTextNamesAFileAndStaysOpenForAFolder) {
    QLineEdit* edit = box("logfilepathwindow");
    edit->setFocus();
    edit->setText(native(""));
    QCompleter* completer = edit->completer();
    struct Step {
        int erased;         // characters erased with Backspace first
        const char* typed;  // then typed
        bool open;          // whether the list is open then
    };
    // Each step goes on from the text the last one left. "server.lo" is open, "server.log" names a
    // file and closes, and one Backspace opens it again. Nine more erase "server.lo" down to the
    // folder, where "sa" and then "saved" keep the list open, as a folder may be followed by more
    // names.
    for (const Step& step : {Step{0, "server.lo", true}, Step{0, "g", false}, Step{1, "", true},
                             Step{9, "sa", true}, Step{0, "ved", true}}) {
        for (int i = 0; i < step.erased; ++i) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        QTest::keyClicks(edit, QString::fromLatin1(step.typed));
        SCOPED_TRACE(edit->text().toStdString());
        // Waits for either state, since the list may lag behind the keys. The failure text names
        // the state the list was found in, the reverse of the one expected.
        EXPECT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible() == step.open; }))
            << "the list is " << (step.open ? "closed" : "open");
    }
    EXPECT_EQ(edit->text(), native("saved"));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(PathEditTest, ListOfNamesUsesTheFontOfTheWindow) {
    for (const char* name : {"logfilepathwindow", "iplistpathwindow"}) {
        // The list is a window of its own, and Qt does not pass a font on to separate windows by
        // default, so it has to be set there.
        EXPECT_EQ(box(name)->completer()->popup()->font(), window.font()) << name;
    }
}

struct Drop : NamedCase {
    const char* box;
    std::vector<const char*> dragged;  // names of the folder, or web addresses
    Qt::DropActions offered;
    Qt::DropAction proposed;
    bool taken;
    Qt::DropAction action;  // the action answered when taken
    // Read only when the drop is taken; a refused one is expected to leave the old text.
    const char* file;       // the name of the folder whose path the box then holds
};

class DropTest : public PathEditTest, public ::testing::WithParamInterface<Drop> {
protected:
    QList<QUrl> urls(const std::vector<const char*>& dragged) const {
        QList<QUrl> list;
        for (const std::string name : dragged) {
            // "://" marks a web address, which is kept as it is; any other name becomes a file URL
            // inside the test folder.
            list.push_back(name.find("://") != std::string::npos
                               ? QUrl(QString::fromStdString(name))
                               : QUrl::fromLocalFile(native(name)));
        }
        return list;
    }
};

TEST_P(DropTest, AFileDroppedFromAFileManagerPutsItsPathInTheBox) {
    const Drop& row = GetParam();
    QLineEdit* edit = box(row.box);
    // The default path of the box, which a refused drop must leave in place.
    const QString before = edit->text();
    QMimeData data;
    data.setUrls(urls(row.dragged));

    const Answer answer = dragon(edit, data, edit->rect().center(), row.offered, row.proposed);
    EXPECT_EQ(answer.entered, row.taken);
    EXPECT_EQ(answer.dropped, row.taken);
    if (row.taken) {
        // Checked only for a taken drop, since the action says nothing about one that was refused.
        EXPECT_EQ(answer.action, row.action);
    }
    // The file manager is answered before the box changes.
    EXPECT_EQ(edit->text(), before);

    // Runs the write that the box put off until after its answer. For a refused drop it gives a
    // late change the chance to show.
    QCoreApplication::processEvents();
    const QString expected = row.taken ? native(row.file) : before;
    EXPECT_EQ(edit->text(), expected);
    EXPECT_EQ(field(row.box), expected.toStdString());
    EXPECT_TRUE(dialogs.messages.empty());
}

// The answer is a copy where one is offered, whatever was proposed, else a link, else a refusal.
// Copy and Move with Move proposed gives Copy; Link and Move gives Link; Move alone is refused. A
// source that is answered with a move may delete its original, while the box wants only the path.
// Two files are refused, as is a web address.
INSTANTIATE_TEST_SUITE_P(Drops, DropTest,
                         ::testing::Values(Drop{{"FileOnTheLogBox"},
                                                "logfilepathwindow",
                                                {"server.log"},
                                                Qt::CopyAction,
                                                Qt::CopyAction,
                                                true,
                                                Qt::CopyAction,
                                                "server.log"},
                                           Drop{{"FolderOnTheIpListBox"},
                                                "iplistpathwindow",
                                                {"saved"},
                                                Qt::CopyAction | Qt::LinkAction,
                                                Qt::LinkAction,
                                                true,
                                                Qt::CopyAction,
                                                "saved"},
                                           Drop{{"MoveIsAnsweredAsACopySoTheFileStays"},
                                                "iplistpathwindow",
                                                {"iplist.txt"},
                                                Qt::CopyAction | Qt::MoveAction,
                                                Qt::MoveAction,
                                                true,
                                                Qt::CopyAction,
                                                "iplist.txt"},
                                           Drop{{"LinkWhenNoCopyIsOffered"},
                                                "logfilepathwindow",
                                                {"server.log"},
                                                Qt::LinkAction | Qt::MoveAction,
                                                Qt::MoveAction,
                                                true,
                                                Qt::LinkAction,
                                                "server.log"},
                                           Drop{{"MoveAloneIsRefused"},
                                                "logfilepathwindow",
                                                {"server.log"},
                                                Qt::MoveAction,
                                                Qt::MoveAction,
                                                false,
                                                Qt::IgnoreAction,
                                                ""},
                                           Drop{{"SeveralFilesAreRefused"},
                                                "logfilepathwindow",
                                                {"server.log", "iplist.txt"},
                                                Qt::CopyAction,
                                                Qt::CopyAction,
                                                false,
                                                Qt::IgnoreAction,
                                                ""},
                                           Drop{{"WebAddressIsRefused"},
                                                "iplistpathwindow",
                                                {"https://example.org/iplist.txt"},
                                                Qt::CopyAction,
                                                Qt::CopyAction,
                                                false,
                                                Qt::IgnoreAction,
                                                ""}),
                         casename);

TEST_F(PathEditTest, DroppingTheOtherBoxsPathIsRefusedOnceAndLeavesTheDrivesRoot) {
    // Accepted without a message, since the IP list box still holds its default path.
    box("logfilepathwindow")->setText(native("server.log"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(native("server.log"))});
    // The drop itself is accepted: the two paths are compared only when the dropped one is written
    // to the box.
    ASSERT_TRUE(dragon(box("iplistpathwindow"), data, box("iplistpathwindow")->rect().center(),
                       Qt::CopyAction, Qt::CopyAction)
                    .dropped);
    // Without this the box would still hold its old path and no message would have come.
    QCoreApplication::processEvents();

    EXPECT_EQ(dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(box("iplistpathwindow")->text(), "c:\\");
    EXPECT_EQ(state(window).iplistpath, "c:\\");
    EXPECT_EQ(box("logfilepathwindow")->text(), native("server.log"));
    EXPECT_EQ(state(window).logfilepath, native("server.log").toStdString());
}

TEST_F(PathEditTest, DroppedTextIsStillInsertedAtTheDropAndChecked) {
    QLineEdit* edit = box("iplistpathwindow");
    QMimeData data;
    // Plain text with no URLs, so it is inserted into the path, where a dropped file replaces the
    // whole of it.
    data.setText(QStringLiteral("old-"));
    // At the left edge, before the first character.
    ASSERT_TRUE(
        dragon(edit, data, QPoint(1, edit->height() / 2), Qt::CopyAction, Qt::CopyAction).dropped);
    QCoreApplication::processEvents();

    // The default path stays whole behind the inserted "old-", and the field below shows that the
    // change was passed on.
    EXPECT_EQ(edit->text(), "old-c:\\logs\\iplist.txt");
    EXPECT_EQ(state(window).iplistpath, "old-c:\\logs\\iplist.txt");
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace logutil::testing
