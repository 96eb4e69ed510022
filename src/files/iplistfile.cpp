#include <algorithm>
#include <filesystem>
#include <system_error>

#include "runtime/savefile.hpp"
#include "runtime/text.hpp"
#include "workspace/workspace.hpp"

namespace logutil {

namespace {

constexpr int iplistfile = 2;
constexpr const char* couldnotopen =
    "The IP List File you have specified could not be opened, Please enter a different path, and "
    "retry.";

// A missing IP list is created empty, so that the user finds it where the path says; an existing
// one is only ever opened for reading here, so a read-only list loads.
bool createifmissing(TextFiles& files, const std::string& path) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(path), error) || error) {
        return !error;
    }
    if (!files.openfile(iplistfile, path, FileMode::append)) {
        return false;
    }
    files.closefile(iplistfile);
    return true;
}

}  // namespace

void Workspace::loadiplist() {
    listloaded = 0;
    if (comparetext(iplistpath, refusedpath) == 0 || iplistpath.empty()) {
        dialogs_.showmessage(
            "The Path you have entered for the IP List File is incomplete, Please Re-Enter.");
        return;
    }
    controls_.setindicator("Opening File Please Wait..");
    if (!createifmissing(files_, iplistpath) ||
        !files_.openfile(iplistfile, iplistpath, FileMode::input)) {
        dialogs_.showmessage(couldnotopen);
        return;
    }
    if (files_.filelength(iplistfile) <= 0) {
        dialogs_.showmessage(
            "The IP List File you have specified is empty, Please enter a different path, and "
            "retry.");
        files_.closefile(iplistfile);
        return;
    }

    // Every non-empty line is an entry. The alias is the text before the first comma and the
    // address all after the character that follows it; a line without a comma gives an empty
    // pair. The list is built apart, so a failed read leaves the loaded one as it was.
    StringSequence aliases;
    StringSequence addresses;
    while (!files_.atendoffile(iplistfile)) {
        const std::string_view line = files_.readline(iplistfile);
        if (line.empty()) {
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            aliases.push_back({});
            addresses.push_back({});
        } else {
            aliases.push_back(line.substr(0, comma));
            addresses.push_back(line.substr(std::min(comma + 2, line.size())));
        }
    }
    if (files_.readfailed(iplistfile)) {
        dialogs_.showmessage(couldnotopen);
        files_.closefile(iplistfile);
        return;
    }
    const auto n = static_cast<std::int32_t>(aliases.size());
    // The spare slot after the entries is always empty: nothing of an earlier list shows here.
    aliases.push_back({});
    addresses.push_back({});
    listips = std::move(addresses);
    listaliases = std::move(aliases);

    listcount = n;
    listloaded = 1;
    if (logloaded == 1) {
        controls_.setenabled(Button::writebutton, true);
        controls_.setenabled(Button::Combinebutton, true);
    }
    controls_.setenabled(Button::displaylist, true);
    controls_.setenabled(Button::searchbutton, true);
    files_.closefile(iplistfile);
    controls_.setindicator("IP List File Loaded");
}

void Workspace::overwriteiplist() {
    // The list file must never take the place of the server log it was made from.
    if (samefile(iplistpath, logfilepath)) {
        dialogs_.showmessage(
            "The path for the Log File and the IP List should not be the same. Please Re-Enter.");
        return;
    }
    // One record a pair that has both an alias and an address, in slot order.
    std::string records;
    for (std::int32_t i = 0; i < loggedcount; ++i) {
        if (!loggedaliases[i].empty() && !loggedips[i].empty()) {
            records += loggedaliases[i];
            records += ", ";
            records += loggedips[i];
            records += "\r\n";
        }
    }
    if (!replacefile(iplistpath, records)) {
        dialogs_.showmessage(
            "The IP List File could not be written, and has not been changed. Please check the "
            "path, and retry.");
    }
}

}  // namespace logutil
