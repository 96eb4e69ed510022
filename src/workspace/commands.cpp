#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
#include "pairs/combine.hpp"
#include "runtime/savefile.hpp"
#include "runtime/text.hpp"
#include "workspace/messages.hpp"
#include "workspace/workspace.hpp"

namespace logutil {

namespace {

constexpr struct {
    const char* title;
    const char* prompt;
    const char* refusal;
} searchdialogs[] = {
    {messages::addresstitle, messages::addressprompt, messages::addressrefusal},
    {messages::aliastitle, messages::aliasprompt, messages::aliasrefusal},
};

}  // namespace

void Workspace::loadlogfile() {
    logloaded = 0;
    const auto log = openforload(
        logfilepath,
        {messages::logpathincomplete, messages::logfilenotopened, messages::logfileempty, false});
    if (!log) {
        return;
    }
    DistinctPairs pairs;
    readlogpairs(log->lines(), pairs);
    if (log->lines().failed()) {
        dialogs_.showmessage(messages::logfilenotopened);
        return;
    }
    markloaded(logloaded, listloaded, {Button::displaylogval});
    controls_.setindicator(messages::logloaded);
    // The distinct pairs come out ordered by alias and then by address: what sorting the pairs
    // read by alias and removing duplicates leaves, at a small part of the cost.
    PairList sorted = pairs.takesorted();
    controls_.setindicator(messages::logsorted);
    dropaloneemptypair(sorted);
    store(std::move(sorted), loggedaliases, loggedips, loggedcount);
    controls_.setindicator(messages::duplicatesremoved);
}

void Workspace::loadiplist() {
    listloaded = 0;
    auto file = openforload(iplistpath, {messages::listpathincomplete, messages::listfilenotopened,
                                         messages::listfileempty, true});
    if (!file) {
        return;
    }
    // Read apart, so that a failed read leaves the loaded list as it was.
    PairList entries = readiplist(file->lines(), file->length());
    if (file->lines().failed()) {
        dialogs_.showmessage(messages::listfilenotopened);
        return;
    }
    store(std::move(entries), listaliases, listips, listcount);
    markloaded(listloaded, logloaded, {Button::displaylist, Button::searchbutton});
    file.reset();
    controls_.setindicator(messages::listloaded);
}

void Workspace::combine() {
    store(combined(logged(), list()), loggedaliases, loggedips, loggedcount);
    controls_.setindicator(messages::combined);
}

void Workspace::overwriteiplist() {
    // The list file must never take the place of the server log it was made from.
    if (samefile(iplistpath, logfilepath)) {
        dialogs_.showmessage(messages::samepath);
        return;
    }
    if (!replacefile(iplistpath, iplistrecords(logged()))) {
        dialogs_.showmessage(messages::listfilenotwritten);
    }
}

void Workspace::searchiplist() {
    std::string entered;
    PairList found;
    for (const auto& [option, mode] : {std::pair{OptionButton::Option1, SearchMode::byaddress},
                                       std::pair{OptionButton::Option2, SearchMode::byalias}}) {
        if (controls_.isselected(option)) {
            entered = askentry(mode);
            found = search(list(), mode, entered);
        }
    }
    showpairs(found, found.count != 0 ? messages::searchfound : messages::notfound(entered));
}

std::unique_ptr<FileReader> Workspace::openforload(const std::string& path, const LoadFile& load) {
    if (path.empty() || comparetext(path, refusedpath) == 0) {
        dialogs_.showmessage(load.incomplete);
        return nullptr;
    }
    controls_.setindicator(messages::opening);
    // A missing IP list is made, empty, so that the user finds it where the path says.
    auto file = !load.createsmissing || createifmissing(path) ? FileReader::open(path) : nullptr;
    if (!file) {
        dialogs_.showmessage(load.notopened);
        return nullptr;
    }
    if (file->length() <= 0) {
        dialogs_.showmessage(load.empty);
        return nullptr;
    }
    return file;
}

void Workspace::markloaded(std::int16_t& flag, std::int16_t otherflag,
                           std::initializer_list<Button> own) {
    flag = 1;
    if (otherflag == 1) {
        controls_.setenabled(Button::writebutton, true);
        controls_.setenabled(Button::Combinebutton, true);
    }
    for (const Button button : own) {
        controls_.setenabled(button, true);
    }
}

void Workspace::store(PairList pairs, StringSequence& aliases, StringSequence& addresses,
                      std::int32_t& count) {
    for (StringSequence* sequence : {&pairs.aliases, &pairs.addresses}) {
        setupperbound(*sequence, pairs.count);
        sequence->set(static_cast<std::size_t>(pairs.count), {});
    }
    aliases = std::move(pairs.aliases);
    addresses = std::move(pairs.addresses);
    count = pairs.count;
}

std::string Workspace::askentry(SearchMode mode) {
    const auto& dialog = searchdialogs[mode == SearchMode::byaddress ? 0 : 1];
    std::string entered = dialogs_.asktext(dialog.prompt, dialog.title);
    while (!acceptsentry(mode, entered)) {
        dialogs_.showmessage(dialog.refusal);
        entered = dialogs_.asktext(dialog.prompt, dialog.title);
    }
    return entered;
}

}  // namespace logutil
