#include <unistd.h>

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "history/history.hpp"
#include "support/openfiles.hpp"
#include "support/process.hpp"
#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// Sparrow, Big Wren and Heron connect.
constexpr const char* serverlog =
    "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
    "[21:03:41] Server: (Big Wren connected from 198.51.100.4:27910)\r\n"
    "[21:05:30] Server: (Heron connected from 10.100.5.6)\r\n";

constexpr const char* iplist = "Kestrel, 10.1.2.3\r\nHeron, 10.100.5.6\r\n";

// Runs the command line program as it is built, with nothing on its standard input.
testing::ChildProcess startprogram(const std::vector<std::string>& words) {
    testing::ChildProcess::Options options;
    options.noinput = true;
    return testing::ChildProcess(LOGUTIL_CLI, words, options);
}

testing::ChildProcess::Outcome ended(testing::ChildProcess& child) {
    return child.wait(std::chrono::seconds(60));
}

// The players erased with the command line's forget stay out of the list the window writes,
// though the log the window loaded still holds them.
class ForgottenPlayersTest : public WindowTest {
protected:
    TempDir folder;
    std::string log = folder.write("server.log", serverlog);
    std::string list = folder.write("iplist.txt", iplist);
    std::string history = list + ".history";

    // The history beside the list, made by the command line's merge of the log into another list:
    // it has seen every player of the log, and the list holds none but Heron.
    void SetUp() override {
        WindowTest::SetUp();
        auto merge = startprogram({"merge", "--list", folder.file("fleet.txt"), "--history",
                                   history, "--server", "dm1", log});
        const auto merged = ended(merge);
        ASSERT_EQ(merged.status, 0) << merged.err;
    }

    // Load Log File, Load IP List and Add IP List to Logged Values in the window given.
    void loadboth(Main& into) {
        testing::control<QLineEdit>(into, "logfilepathwindow")->setText(QString::fromStdString(log));
        QTest::mouseClick(testing::control(into, "logopenbutton"), Qt::LeftButton);
        testing::control<QLineEdit>(into, "iplistpathwindow")->setText(QString::fromStdString(list));
        QTest::mouseClick(testing::control(into, "listopenbutton"), Qt::LeftButton);
        QTest::mouseClick(testing::control(into, "Combinebutton"), Qt::LeftButton);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
    }

    QString written(Main& in) {
        return testing::control<QPushButton>(in, "writebutton")->toolTip();
    }
};

TEST_F(ForgottenPlayersTest, OverWriteLeavesOutThePlayersTheHistoryForgotAndSaysHowMany) {
    auto byalias = startprogram({"forget", "--list", list, "--alias", "Sparrow"});
    ASSERT_EQ(ended(byalias).status, 0);
    auto byaddress = startprogram({"forget", "--list", list, "--ip", "198.51.100.4"});
    ASSERT_EQ(ended(byaddress).status, 0);
    loadboth(window);
    click("writebutton");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(TempDir::read(list), "Heron, 10.100.5.6\r\nKestrel, 10.1.2.3\r\n");
    const QString told = written(window);
    EXPECT_TRUE(told.startsWith("The IP List File was written at ")) << told.toStdString();
    EXPECT_TRUE(told.endsWith(". 2 pairs of forgotten players were left out, as the Player "
                              "History asks."))
        << told.toStdString();
    auto* write = control<QPushButton>("writebutton");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(write)->text(QAccessible::Description), told);
    // The logged values are what the log holds, and stay so: the window shows them all.
    click("displaylogval");
    EXPECT_EQ(control<ListBoxView>("aliaswindow")->toPlainText(),
              "Big Wren\nHeron\nKestrel\nSparrow\n");

    // A list that already holds no forgotten player is left as it was, and says so too.
    click("writebutton");
    EXPECT_TRUE(written(window).endsWith(". 2 pairs of forgotten players were left out, as the "
                                         "Player History asks."));
    EXPECT_EQ(TempDir::read(list), "Heron, 10.100.5.6\r\nKestrel, 10.1.2.3\r\n");
}

// A forget that runs while Over-Write waits for the list holds the list's lock as it keeps its
// change: Over-Write, which reads who is forgotten once it holds the lock, leaves him out. The
// test holds the history, so that the forget waits for it with the list locked, until Over-Write
// waits for the list.
TEST_F(ForgottenPlayersTest, OverWriteLeavesOutAPlayerForgottenWhileItWaitedForTheList) {
    Main patient{dialogs, std::chrono::seconds(30)};
    patient.show();
    loadboth(patient);
    std::string problem;
    auto holding = history::openhistory({false, history}, history::Access::write,
                                        std::chrono::seconds(5), list, problem);
    ASSERT_NE(holding, nullptr) << problem;
    ASSERT_TRUE(holding->begin());
    auto forget = startprogram({"forget", "--list", list, "--alias", "Sparrow", "--wait", "30"});
    // The forget opens the history only once it holds the list's lock.
    ASSERT_TRUE(opens(forget.pid(), history));
    std::thread letgo([&] {
        if (opens(::getpid(), list)) {
            holding->rollback();
        }
        holding.reset();
    });
    QTest::mouseClick(testing::control(patient, "writebutton"), Qt::LeftButton);
    letgo.join();
    const auto forgot = ended(forget);
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(TempDir::read(list),
              "Big Wren, 198.51.100.4:27910\r\nHeron, 10.100.5.6\r\nKestrel, 10.1.2.3\r\n");
    EXPECT_TRUE(written(patient).endsWith(
        ". 1 pair of a forgotten player was left out, as the Player History asks."))
        << written(patient).toStdString();
}

// A history that cannot be read might have forgotten anyone in the logged values: the list is
// left as it was, and the user told why.
TEST_F(ForgottenPlayersTest, OverWriteLeavesTheListAloneWhenTheHistoryCannotBeRead) {
    loadboth(window);
    std::filesystem::remove(history + "-wal");
    std::filesystem::remove(history + "-shm");
    folder.write("iplist.txt.history", "not a history, but a file of text\n");
    click("writebutton");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].rfind("The Player History beside the IP List File could not be "
                                        "read, and the IP List File has not been changed: ",
                                        0),
              0u)
        << dialogs.messages[0];
    EXPECT_EQ(TempDir::read(list), iplist);
    EXPECT_EQ(written(window), "");
}

}  // namespace
}  // namespace logutil::testing
