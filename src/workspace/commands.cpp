#include <chrono>
#include <memory>
#include <new>
#include <span>

#include "files/iplistfile.hpp"
#include "files/listupdate.hpp"
#include "files/logset.hpp"
#include "history/history.hpp"
#include "pairs/combine.hpp"
#include "pairs/linked.hpp"
#include "runtime/keptfiles.hpp"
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
    guarded(&Workspace::loadlogsteps, &logloaded);
}

void Workspace::loadiplist() {
    guarded(&Workspace::loadliststeps, &listloaded);
}

void Workspace::combine() {
    guarded(&Workspace::combinesteps);
}

void Workspace::overwriteiplist() {
    guarded(&Workspace::overwritesteps);
}

void Workspace::searchiplist() {
    guarded(&Workspace::searchsteps);
}

void Workspace::showlinkedpairs(const PairList& shown, const std::string& alias) {
    try {
        const LinkedPairs found = linked(shown, LinkedStart::alias, alias);
        showpairs(found.pairs, messages::linkedto(alias, found.pairs.count));
    } catch (const std::bad_alloc&) {
        dialogs_.showmessage(messages::outofmemory);
    }
}

void Workspace::guarded(void (Workspace::*steps)(), std::int16_t* loadflag) {
    const std::int16_t before = loadflag != nullptr ? *loadflag : 0;
    try {
        (this->*steps)();
    } catch (const std::bad_alloc&) {
        if (loadflag != nullptr) {
            *loadflag = before;
        }
        dialogs_.showmessage(messages::outofmemory);
    }
}

void Workspace::loadlogsteps() {
    logloaded = 0;
    if (!startload(logfilepath, messages::logpathincomplete)) {
        return;
    }
    // The log read as the command line reads one, a compressed one unpacked as it streams, on
    // the window's one thread; a regular file alone, since a FIFO or a device never ends.
    LogSet set = readlogset(std::span(&logfilepath, 1), {1, logrange, true});
    const LogOutcome& log = set.logs.front();
    if (log.state == LogState::outofmemory) {
        throw std::bad_alloc();
    }
    if (log.state != LogState::read) {
        dialogs_.showmessage(messages::logfilenotopened);
        return;
    }
    if (log.size == 0) {
        dialogs_.showmessage(messages::logfileempty);
        return;
    }
    // The distinct pairs come out ordered by alias and then by address: what sorting the pairs
    // read by alias and removing duplicates leaves, at a small part of the cost. They are built
    // whole before the window shows any stage of the load as done.
    PairList logged = withspareslot(std::move(set.logged));
    markloaded(logloaded, listloaded, {Button::displaylogval});
    controls_.setindicator(messages::logloaded);
    controls_.setindicator(messages::logsorted);
    handover(std::move(logged), loggedaliases, loggedips, loggedcount);
    lastlog_ = log.identity;
    controls_.setindicator(messages::duplicatesremoved);
}

void Workspace::loadliststeps() {
    listloaded = 0;
    if (!startload(iplistpath, messages::listpathincomplete)) {
        return;
    }
    // A missing IP list is made, empty, so that the user finds it where the path says.
    auto file = createifmissing(iplistpath) ? FileReader::open(iplistpath) : nullptr;
    if (!file) {
        dialogs_.showmessage(messages::listfilenotopened);
        return;
    }
    if (file->length() <= 0) {
        dialogs_.showmessage(messages::listfileempty);
        return;
    }
    // Taken before the read, so that a change while it reads shows too.
    const std::optional<FileStamp> stamp = file->stamp();
    // Read apart, so that a failed read leaves the loaded list as it was.
    PairList entries = readiplist(file->lines(), file->length());
    if (file->lines().failed()) {
        dialogs_.showmessage(messages::listfilenotopened);
        return;
    }
    handover(withspareslot(std::move(entries)), listaliases, listips, listcount);
    loadedlist_ = iplistpath;
    if (stamp) {
        remember(fileplace(iplistpath), *stamp);
    }
    markloaded(listloaded, logloaded, {Button::displaylist, Button::searchbutton});
    file.reset();
    controls_.setindicator(messages::listloaded);
}

void Workspace::combinesteps() {
    handover(withspareslot(combined(logged(), list())), loggedaliases, loggedips, loggedcount);
    controls_.setindicator(messages::combined);
}

void Workspace::overwritesteps() {
    // The list file must never take the place of a server log: the one the path box names, or
    // the one the logged values were read from, under whatever name.
    KeptFiles logs;
    logs.add(logfilepath);
    logs.add(lastlog_, logfilepath);
    const std::optional<FilePlace> place = fileplace(iplistpath);
    const std::string records = iplistrecords(logged());
    // A player the history beside the list has forgotten stays out of the list, whatever the
    // logged values hold: who is forgotten is read under the list's lock, where a forget keeps
    // its change.
    const history::Place beside{false, history::besidelist(iplistpath)};
    std::int32_t leftout = 0;
    std::string historyproblem;
    ListChange change;
    change.wait = listlockwait_;
    change.kept = &logs;
    change.expects = [&](const std::optional<FileStamp>& found) {
        return !changedsinceknown(place, found);
    };
    change.make = [&](const ReadAt*) {
        leftout = 0;
        history::Forgotten forgotten;
        if (!history::readforgotten(beside,
                                    std::chrono::ceil<std::chrono::seconds>(listlockwait_),
                                    iplistpath, forgotten, historyproblem)) {
            return ListContents{ListContents::Kind::decline, {}};
        }
        PairList kept = logged();
        leftout = history::leaveout(kept, forgotten);
        return ListContents{ListContents::Kind::write,
                            leftout == 0 ? records : iplistrecords(kept)};
    };
    // Every message comes after the list's lock is given back, so that a message left open
    // holds up no merge of another program.
    const ListResult result = updatelist(iplistpath, change);
    switch (result.outcome) {
        case ListOutcome::written:
        case ListOutcome::unchanged:
            // What this write left is what the next one may replace.
            remember(place, result.stamp);
            controls_.listwritten(result.stamp.modified, leftout);
            return;
        case ListOutcome::islog:
            dialogs_.showmessage(messages::samepath);
            return;
        case ListOutcome::busy:
            dialogs_.showmessage(messages::listinuse);
            return;
        case ListOutcome::changed:
        case ListOutcome::interfered:
            dialogs_.showmessage(messages::listchanged);
            return;
        case ListOutcome::declined:
            if (!historyproblem.empty()) {
                dialogs_.showmessage(messages::historynotread + historyproblem);
                return;
            }
            [[fallthrough]];
        case ListOutcome::unsafe:
        case ListOutcome::failed:
            dialogs_.showmessage(messages::listfilenotwritten);
            return;
    }
}

bool Workspace::changedsinceknown(const std::optional<FilePlace>& place,
                                  const std::optional<FileStamp>& found) const {
    for (const ListFile& known : knownlists_) {
        const bool same =
            (place && known.place == place) || (found && known.stamp.issamefile(*found));
        if (same && (!found || known.stamp != *found)) {
            return true;
        }
    }
    return false;
}

void Workspace::remember(const std::optional<FilePlace>& place, const FileStamp& file) {
    std::erase_if(knownlists_, [&](const ListFile& known) {
        return (place && known.place == place) || known.stamp.issamefile(file);
    });
    knownlists_.push_back(ListFile{place, file});
}

void Workspace::searchsteps() {
    std::string entered;
    auto found = std::make_shared<PendingSort>();
    for (const auto& [option, mode] : {std::pair{OptionButton::Option1, SearchMode::byaddress},
                                       std::pair{OptionButton::Option2, SearchMode::byalias}}) {
        if (controls_.isselected(option)) {
            entered = askentry(mode);
            // The boxes have the found pairs sorted as far as they show them, and the rest
            // later: the count needs no order.
            found = std::make_shared<PendingSort>(findpairs(list(), mode, entered),
                                                  mode == SearchMode::byaddress);
        }
    }
    controls_.setsortedlists(found);
    controls_.setindicator(found->count() != 0 ? messages::searchfound
                                                : messages::notfound(entered));
}

bool Workspace::startload(const std::string& path, const char* incomplete) {
    if (path.empty() || comparetext(path, refusedpath) == 0) {
        dialogs_.showmessage(incomplete);
        return false;
    }
    controls_.setindicator(messages::opening);
    return true;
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

PairList Workspace::withspareslot(PairList pairs) {
    for (StringSequence* sequence : {&pairs.aliases, &pairs.addresses}) {
        setupperbound(*sequence, pairs.count);
        sequence->set(static_cast<std::size_t>(pairs.count), {});
    }
    return pairs;
}

void Workspace::handover(PairList&& pairs, StringSequence& aliases, StringSequence& addresses,
                         std::int32_t& count) noexcept {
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
