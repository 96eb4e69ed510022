/*
 * Drives the alias box's context menu with real Qt events and reads the player history dialog it
 * opens. The fixture writes a small IP list to a temporary folder, and each test decides when to
 * create the history beside it and when to load the list into the window. Menus and dialogs hold
 * up the call that opens them, so the code that answers them is set up first, as a timer for the
 * menu and a ModalAnswerer for the dialog. Values are copied out while the dialog is open and
 * compared after it has closed.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "history/history.hpp"
#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/modalanswerer.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

class PlayerHistoryTest : public WindowTest {
protected:
    TempDir folder;
    std::string list;

    void SetUp() override {
        WindowTest::SetUp();
        // The byte \xC1 is the Latin-1 capital A with acute, and the escape ends there because r
        // is no hex digit. The third line starts with its comma, which gives row 2 an address but
        // an empty alias.
        list = folder.write("iplist.txt",
                            "Sparrow, 192.0.2.17\r\n\xC1rmor, 198.51.100.4\r\n, 10.0.0.1\r\n");
    }

    // A history beside the list with Sparrow seen on two servers, and Ármor on one.
    void makehistory() {
        std::string problem;
        const auto store = history::openhistory({false, list + ".history"}, history::Access::write,
                                                std::chrono::seconds(5), list, problem);
        ASSERT_NE(store, nullptr) << problem;
        ASSERT_TRUE(store->begin());
        // Adds seconds to the start of a parsed day, so 3600 on 2026-12-01 gives 01:00:00 of that
        // day. The result of parsedate is dereferenced unchecked, so pass valid dates only.
        const auto at = [](const char* date, int seconds) {
            return *history::parsedate(date) + seconds;
        };
        ASSERT_TRUE(store->record("ctf", {{"Sparrow", "192.0.2.17", at("2026-12-01", 3600),
                                           at("2026-12-19", 7200), 12}}));
        // Recorded after ctf, yet last seen later, on 12-24 against 12-19. Its first sighting is
        // the earlier one, so the order the dialog test expects can come from neither the
        // recording order nor the first dates.
        ASSERT_TRUE(store->record(
            "dm1", {{"Sparrow", "192.0.2.17:27901", at("2026-11-02", 60), at("2026-12-24", 61), 3},
                    {"\xC1rmor", "198.51.100.4", at("2026-10-10", 0), at("2026-10-10", 0), 1}}));
        ASSERT_TRUE(store->commit());
    }

    void loadlist() {
        control<QLineEdit>("iplistpathwindow")->setText(QString::fromStdString(list));
        click("listopenbutton");
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
        click("displaylist");
    }

    // Whether the box's context menu on a row offers Show Player History enabled; with choose,
    // it is chosen.
    bool offered(std::int32_t row, bool choose = false) {
        auto* box = control<ListBoxView>("aliaswindow");
        bool found = false;
        bool enabled = false;
        // The timer must be started before the event is sent, because its callback has to run
        // while the menu is open inside sendEvent. It writes to locals by reference, which are
        // read as soon as sendEvent returns.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                // The text is a copy, so stripping the mnemonic marker leaves the action itself
                // unchanged.
                if (action->text().remove('&') == "Show Player History") {
                    found = true;
                    enabled = action->isEnabled();
                    if (choose && enabled) {
                        menu->setActiveAction(action);
                        QTest::keyClick(menu, Qt::Key_Return);
                        // The Return key has already triggered the action and dismissed the menu,
                        // so the close below is for the paths where nothing was chosen.
                        return;
                    }
                }
            }
            menu->close();
        });
        const QPoint at = box->rowrect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
        QApplication::sendEvent(box->viewport(), &event);
        EXPECT_TRUE(found);
        return enabled;
    }
};

TEST_F(PlayerHistoryTest, IsGreyedWithoutAHistoryAndOnARowWithoutAnAlias) {
    loadlist();
    EXPECT_FALSE(offered(0));
    // The list is not loaded again after this, so the menu has to notice a history that appeared
    // while the list was already shown.
    makehistory();
    EXPECT_TRUE(offered(0));
    // The row of the list's third line has no alias.
    EXPECT_FALSE(offered(2));
}

TEST_F(PlayerHistoryTest, ShowsTheRowsOfTheAliasNewestFirstInATableWithHeaders) {
    makehistory();
    loadlist();
    std::vector<std::vector<QString>> cells;
    QStringList headers;
    QString title;
    bool readonly = false;
    // Must exist before the menu entry is chosen, since the dialog opens within that call.
    ModalAnswerer answer([&](QWidget* dialog) {
        auto* table = dialog->findChild<QTableWidget*>("historytable");
        ASSERT_NE(table, nullptr);
        title = dialog->windowTitle();
        readonly = table->editTriggers() == QAbstractItemView::NoEditTriggers;
        for (int c = 0; c < table->columnCount(); ++c) {
            headers << table->horizontalHeaderItem(c)->text();
        }
        for (int r = 0; r < table->rowCount(); ++r) {
            cells.emplace_back();
            for (int c = 0; c < table->columnCount(); ++c) {
                cells.back().push_back(table->item(r, c)->text());
            }
        }
        dialog->close();
    });
    ASSERT_TRUE(offered(0, true));
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(title, "Player History of Sparrow");
    EXPECT_TRUE(readonly);
    EXPECT_EQ(headers, QStringList({"Server", "Address", "First Seen", "Last Seen", "Times"}));
    // Only Sparrow's two rows are expected, without the third record, which belongs to another
    // alias. The times follow from the recorded seconds: 7200 past midnight reads 02:00:00, and 61
    // reads 00:01:01.
    const std::vector<std::vector<QString>> expected = {
        {"dm1", "192.0.2.17:27901", "2026-11-02 00:01:00", "2026-12-24 00:01:01", "3"},
        {"ctf", "192.0.2.17", "2026-12-01 01:00:00", "2026-12-19 02:00:00", "12"},
    };
    EXPECT_EQ(cells, expected);
}

}  // namespace
}  // namespace logutil::testing
