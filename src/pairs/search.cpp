#include <string_view>

#include "runtime/text.hpp"
#include "workspace/workspace.hpp"

namespace logutil {

namespace {

struct SearchMode {
    const char* title;
    const char* prompt;
    const char* refusal;
    bool (*accepts)(const std::string& entry);
};

const SearchMode byaddress{
    "Search List By IP Address",
    "Please enter an IP (x.x.x.x) or Subnet Range (x.x) using periods to seperate the numbers:",
    "You have entered a value that does appear to be an IP or subnet range. Please re-enter.",
    [](const std::string& entry) {
        return findtext(1, entry, ".") != 0 && textlength(entry) < 16;
    }};

const SearchMode byalias{
    "Search List By Player Alias",
    "Please enter a player alias or a part of the alias:\r\n(Case sensitive)",
    "The alias you entered is either too short or too long to be a Quake 2 player name. Please "
    "re-enter.",
    [](const std::string& entry) { return textlength(entry) < 16 && textlength(entry) != 0; }};

// Asks until an entry passes the mode's check; Cancel gives the empty text, which never does.
std::string askuntilaccepted(Dialogs& dialogs, const SearchMode& mode) {
    std::string entered = dialogs.asktext(mode.prompt, mode.title);
    while (!mode.accepts(entered)) {
        dialogs.showmessage(mode.refusal);
        entered = dialogs.asktext(mode.prompt, mode.title);
    }
    return entered;
}

}  // namespace

void Workspace::searchiplist() {
    std::string entered;
    StringSequence foundaliases;
    StringSequence foundaddresses;
    std::int32_t found = 0;
    const auto collect = [&](std::int32_t j) {
        foundaliases.push_back(listaliases[j]);
        foundaddresses.push_back(listips[j]);
        ++found;
    };

    if (controls_.isselected(OptionButton::Option1)) {
        entered = askuntilaccepted(dialogs_, byaddress);
        // A prefix of characters, not of the four parts: 10.1 also finds 10.10.0.1.
        for (std::int32_t j = 0; j < listcount; ++j) {
            if (std::string_view(listips[j]).starts_with(entered)) {
                collect(j);
            }
        }
        sortpairs(foundaddresses, 0, found - 1, foundaliases);
    }
    if (controls_.isselected(OptionButton::Option2)) {
        entered = askuntilaccepted(dialogs_, byalias);
        for (std::int32_t j = 0; j < listcount; ++j) {
            if (findtext(1, listaliases[j], entered) != 0) {
                collect(j);
            }
        }
        sortpairs(foundaliases, 0, found - 1, foundaddresses);
    }

    displaypairs(
        foundaliases, foundaddresses, found,
        found != 0 ? "Values from IP List Search" : "Value: " + entered + " NOT FOUND IN IP LIST");
}

}  // namespace logutil
