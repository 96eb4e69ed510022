#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "workspace/controls.hpp"
#include "workspace/dialogs.hpp"

namespace logutil::bench {

// Controls with no window behind them: the commands' writes are kept, so that the benchmark can
// check what a command showed, and cost no more than a copy of the sequence.
class RecordingControls : public Controls {
public:
    std::vector<std::string> indicators;
    std::array<StringSequence, 2> lists;
    std::array<std::int32_t, 2> counts{};
    bool option1 = true;

    void setindicator(const std::string& caption) override { indicators.push_back(caption); }
    void setlist(ListBox box, const StringSequence& texts, std::int32_t count) override {
        lists[box == ListBox::aliaswindow ? 0 : 1] = texts;
        counts[box == ListBox::aliaswindow ? 0 : 1] = count;
    }
    void setenabled(Button, bool) override {}
    void setpathtext(PathBox, const std::string&) override {}
    bool isselected(OptionButton option) const override {
        return (option == OptionButton::Option1) == option1;
    }
    void listwritten(std::int64_t, std::int32_t) override {}
    void endprogram() override {}
};

// Answers input boxes from a script; any message box means the run went wrong.
class ScriptedDialogs : public Dialogs {
public:
    std::deque<std::string> answers;
    std::vector<std::string> messages;

    void showmessage(const std::string& text) override { messages.push_back(text); }
    std::string asktext(const std::string&, const std::string&) override {
        if (answers.empty()) {
            // A refused entry is asked for again and again; end the run instead of hanging.
            throw std::runtime_error("the input box was shown more often than scripted");
        }
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace logutil::bench
