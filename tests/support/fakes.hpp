#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/workspace.hpp"
#include "workspace/controls.hpp"
#include "workspace/dialogs.hpp"
#include "workspace/workspace.hpp"

namespace logutil::testing {

// Records every write of a command, in order, and behaves as the window's controls do: a path box
// raises its change handling, nested, when its text really changes.
class FakeControls : public Controls {
public:
    Workspace* workspace = nullptr;
    std::vector<std::string> writes;
    std::string indicator;
    std::map<ListBox, std::string> lists;
    std::map<Button, bool> enabled;
    std::map<PathBox, std::string> paths;
    bool option1 = true;
    bool option2 = false;
    bool ended = false;
    std::vector<std::int64_t> written;
    // The pairs of forgotten players each write left out.
    std::vector<std::int32_t> writtenleftout;

    FakeControls() {
        for (const Button b : {Button::logopenbutton, Button::listopenbutton, Button::resetbutton,
                               Button::exitbutton}) {
            enabled[b] = true;
        }
        for (const Button b : {Button::displaylogval, Button::Combinebutton, Button::writebutton,
                               Button::displaylist, Button::searchbutton}) {
            enabled[b] = false;
        }
        paths[PathBox::logfilepathwindow] = defaultlogfilepath;
        paths[PathBox::iplistpathwindow] = defaultiplistpath;
    }

    void setindicator(const std::string& caption) override {
        indicator = caption;
        writes.push_back("indicator=" + caption);
    }
    // Each row kept ended by CR LF, as the lines of a text box.
    void setlist(ListBox box, const StringSequence& texts, std::int32_t count) override {
        std::string text;
        for (std::int32_t i = 0; i < count; ++i) {
            text += std::string_view(texts[i]);
            text += "\r\n";
        }
        lists[box] = text;
        writes.push_back(std::string(box == ListBox::aliaswindow ? "aliaswindow" : "ipwindow") +
                         "=" + text);
    }
    void setenabled(Button button, bool on) override {
        enabled[button] = on;
        writes.push_back(name(button) + (on ? " on" : " off"));
    }
    void setpathtext(PathBox box, const std::string& text) override {
        writes.push_back(std::string(box == PathBox::logfilepathwindow ? "logfilepathwindow"
                                                                       : "iplistpathwindow") +
                         "=" + text);
        change(box, text);
    }
    bool isselected(OptionButton option) const override {
        return option == OptionButton::Option1 ? option1 : option2;
    }
    // Kept apart from the writes: it changes nothing the window shows in its controls.
    void listwritten(std::int64_t modified, std::int32_t leftout) override {
        written.push_back(modified);
        writtenleftout.push_back(leftout);
    }
    void endprogram() override { ended = true; }

    // The user types into a path box, one character after another.
    void type(PathBox box, const std::string& text) {
        for (const char c : text) {
            change(box, paths[box] + c);
        }
    }
    // The user selects the whole text of a path box and deletes it.
    void clear(PathBox box) { change(box, std::string()); }

    std::vector<Button> enabledbuttons() const {
        std::vector<Button> on;
        for (const auto& [button, state] : enabled) {
            if (state) {
                on.push_back(button);
            }
        }
        return on;
    }

    static std::string name(Button button) {
        static const std::map<Button, std::string> names = {
            {Button::logopenbutton, "logopenbutton"}, {Button::listopenbutton, "listopenbutton"},
            {Button::displaylogval, "displaylogval"}, {Button::Combinebutton, "Combinebutton"},
            {Button::writebutton, "writebutton"},     {Button::displaylist, "displaylist"},
            {Button::searchbutton, "searchbutton"},   {Button::resetbutton, "resetbutton"},
            {Button::exitbutton, "exitbutton"}};
        return names.at(button);
    }

private:
    void change(PathBox box, const std::string& text) {
        if (paths[box] == text) {
            return;
        }
        paths[box] = text;
        if (workspace != nullptr) {
            const std::string now = paths[box];
            workspace->pathchanged(box, now);
        }
    }
};

// Answers the input dialogs from a script and records what was shown.
class FakeDialogs : public Dialogs {
public:
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> asked;  // prompt, title
    std::deque<std::string> answers;
    // Run as each message comes, to see what the program shows at that moment.
    std::function<void()> onmessage;

    void showmessage(const std::string& text) override {
        messages.push_back(text);
        if (onmessage) {
            onmessage();
        }
    }
    std::string asktext(const std::string& prompt, const std::string& title) override {
        asked.emplace_back(prompt, title);
        if (answers.empty()) {
            // A command that keeps asking must not hang the test run.
            throw std::runtime_error("the input dialog was shown more often than scripted");
        }
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A workspace wired to the fakes, with the window's Load event run.
struct Harness {
    FakeControls controls;
    FakeDialogs dialogs;
    Workspace workspace;

    // Over-Write waits a moment for a list another program holds, not the seconds a user gets.
    explicit Harness(std::chrono::milliseconds listwait = std::chrono::milliseconds(200))
        : workspace(controls, dialogs, listwait) {
        controls.workspace = &workspace;
        workspace.Form_Load();
    }
};

}  // namespace logutil::testing
