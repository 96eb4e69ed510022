#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "workspace/controls.hpp"
#include "workspace/dialogs.hpp"
#include "workspace/workspace.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace logutil {

class ListBoxView;
class QtDialogs;

namespace testing {
struct MainAccess;
}

// The program's one window. It owns the workspace, runs one of its commands for each click,
// and gives the commands its controls to write into.
class Main : public QWidget, public Controls {
    Q_OBJECT

public:
    // The program's window, asking the user with real message and input boxes.
    Main();
    // The same window, asking through the dialogs given, and waiting for a list that another
    // program holds as long as listwait says.
    explicit Main(Dialogs& dialogs, std::chrono::milliseconds listwait = listlockwait);
    ~Main() override;

    void setindicator(const std::string& caption) override;
    void setlist(ListBox box, const StringSequence& texts, std::int32_t count) override;
    void setsortedlists(const std::shared_ptr<PendingSort>& pairs) override;
    void setenabled(Button button, bool enabled) override;
    void setpathtext(PathBox box, const std::string& text) override;
    bool isselected(OptionButton option) const override;
    void listwritten(std::int64_t modified, std::int32_t leftout) override;
    void endprogram() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Tests and the benchmark read the window's workspace through this door, defined beside them.
    friend struct testing::MainAccess;

    void build();
    // Where the screen cannot hold the window, its controls scroll within it.
    void fitscreen();
    // Each control is placed where the window's layout puts its name.
    QPushButton* addbutton(Button button, const char* name, const char* caption,
                           void (Workspace::*command)(), bool busy);
    QLabel* addlabel(const char* name, const char* caption);
    QLineEdit* addpathbox(PathBox box, const char* name, const char* text);
    ListBoxView* addlistbox(ListBox box, const char* name, const char* accessiblename);
    QRadioButton* addoption(OptionButton option, const char* name);
    void addoptionlabel(QRadioButton* option, const char* name, const char* caption);
    void selectonly(OptionButton option);
    // The pairs linked to the alias of a row, from the pairs the two boxes show.
    void showlinkedpairs(std::int32_t row);
    // The player history of the alias of a row, in a dialog of its own.
    void showplayerhistory(std::int32_t row);

    std::unique_ptr<QtDialogs> owneddialogs_;
    Dialogs* dialogs_;
    Workspace workspace_;
    QLabel* indicator_ = nullptr;
    std::array<QPushButton*, 9> buttons_{};
    std::array<ListBoxView*, 2> lists_{};
    std::array<QLineEdit*, 2> paths_{};
    std::array<QRadioButton*, 2> options_{};
};

}  // namespace logutil

// The window is built as `Main w;` by code outside the program's namespace too.
using logutil::Main;
