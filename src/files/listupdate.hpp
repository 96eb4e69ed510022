#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/iplistfile.hpp"
#include "runtime/filelock.hpp"
#include "runtime/filerange.hpp"
#include "runtime/keptfiles.hpp"

namespace logutil {

// How a change of an IP list ended; each front tells it in its own words.
enum class ListOutcome {
    written,     // the new list has taken the old one's place
    unchanged,   // the new list would be the old one, which is left as it is, untouched
    declined,    // the change gave up on the list it read, for a reason of its own
    islog,       // the path names one of the kept files, which is never written over
    busy,        // another program still held the list when the wait was over
    changed,     // the list is not as the change expected it (another program changed it)
    interfered,  // another program kept changing the list while it was changed, past the tries
    unsafe,      // run as root, the list's folder or link is another user's to change; problem
                 // says which, and whose
    failed,      // the system refused; problem says why
};

struct ListResult {
    ListOutcome outcome = ListOutcome::failed;
    // The system's reason, for failed; the kept file's name, for islog; what another user could
    // change, for unsafe.
    std::string problem;
    // The list as it is now, for written and unchanged: what a later change may expect.
    FileStamp stamp;
};

// The bytes of a new list: a text, or records formatted in pieces into a block of their own (those
// of a big list, which are never copied into a text).
class ListText {
public:
    ListText() = default;
    ListText(std::string text) : text_(std::move(text)) {}
    ListText(const char* text) : text_(text) {}
    ListText(std::shared_ptr<const IpListRecords> records) : records_(std::move(records)) {}

    operator std::string_view() const {
        return records_ ? records_->text() : std::string_view(text_);
    }

private:
    std::string text_;
    std::shared_ptr<const IpListRecords> records_;
};

// What a change makes of the list it read: the new contents, or nothing to change, or a refusal.
struct ListContents {
    enum class Kind { write, nochange, decline };
    Kind kind = Kind::write;
    ListText contents;
};

// One change of an IP list file, as both the window's Over-Write and the command line's merge
// make it. Each change holds the list's lock from before it reads the list until the new list is
// in place, so that no change of another program that takes the lock is lost; a change of one
// that takes none, seen just before the new list would take its place, makes the change start
// again from what that program left, up to tries times. No message is waited on while the lock
// is held: the caller tells of the outcome once it is given back.
struct ListChange {
    // How long another program's lock is waited for.
    std::chrono::milliseconds wait{0};
    // The files the list must never take the place of (the logs); none when null.
    const KeptFiles* kept = nullptr;
    // Whether the list, as it stands (none when there is no list yet), is the one the change
    // expects; a list it does not expect is left alone (changed). Every list is expected when
    // this is empty.
    std::function<bool(const std::optional<FileStamp>&)> expects;
    // Makes the new contents from the list's bytes (null when there is no list yet), read from
    // the very file locked, from any offset and as often as it needs.
    std::function<ListContents(const ReadAt* list)> make;
    // How often the change starts again when another program changes the list under it.
    int tries = 1;
};

ListResult updatelist(const std::string& path, const ListChange& change);

}  // namespace logutil
