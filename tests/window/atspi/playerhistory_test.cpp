/*
 * Shows a player history dialog with two rows on the X display, has the probe read this process's
 * tree over the accessibility bus, and sorts the nodes by role to compare the table, its headers
 * and its cells with the rows given.
 */
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/atspi/probe.hpp"
#include "window/playerhistorydialog.hpp"

namespace logutil::testing {
namespace {

// The player history's table as a screen reader reads it: a table with its rows, whose columns
// are told by their headers.
TEST(PlayerHistoryScreenReaderTest, TheHistoryIsATableWithColumnHeaders) {
    if (!noaccessibility.empty()) {
        GTEST_SKIP() << noaccessibility;
    }
    const std::vector<PlayerSighting> rows = {
        {"dm1", "192.0.2.17:27901", "2026-11-02 00:01:00", "2026-12-24 00:01:01", 3},
        {"ctf", "192.0.2.17", "2026-12-01 01:00:00", "2026-12-19 02:00:00", 12},
    };
    PlayerHistoryDialog dialog("Sparrow", rows, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The tree request below names no process, so the probe has to find this one by its id first.
    const QJsonObject found =
        accessibility()->ask({{"do", "find"}, {"pid", static_cast<int>(getpid())}});
    ASSERT_TRUE(found.value("ok").toBool())
        << QJsonDocument(found).toJson(QJsonDocument::Compact).toStdString();
    const QJsonArray tree = nodes(accessibility()->ask({{"do", "tree"}}));
    QJsonObject table;
    QStringList headers;
    QStringList cells;
    // Headers and cells are gathered in tree order, so comparing the lists checks the order of the
    // columns as well as their texts.
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        const QString role = node.value("role").toString();
        if (role == "table") {
            table = node;
        } else if (role == "table-column-header") {
            headers << node.value("name").toString();
        } else if (role == "table-cell") {
            cells << node.value("name").toString();
        }
    }
    ASSERT_FALSE(table.isEmpty()) << QJsonDocument(tree).toJson().toStdString();
    EXPECT_EQ(table.value("name").toString(), "Player History of Sparrow");
    EXPECT_TRUE(table.value("interfaces").toArray().contains("Table"));
    EXPECT_EQ(table.value("rows").toInt(), 2);
    EXPECT_EQ(headers, QStringList({"Server", "Address", "First Seen", "Last Seen", "Times"}));
    // Cells come row by row, so the first five are the first sighting. Its number of times, 3, is
    // read as the text "3".
    EXPECT_EQ(cells.mid(0, 5), QStringList({"dm1", "192.0.2.17:27901", "2026-11-02 00:01:00",
                                            "2026-12-24 00:01:01", "3"}));
}

}  // namespace
}  // namespace logutil::testing
