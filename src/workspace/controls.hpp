#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pairs/pendingsort.hpp"
#include "pairs/stringsequence.hpp"

namespace logutil {

enum class Button {
    logopenbutton,
    listopenbutton,
    displaylogval,
    Combinebutton,
    writebutton,
    displaylist,
    searchbutton,
    resetbutton,
    exitbutton,
};

enum class ListBox { aliaswindow, ipwindow };

enum class PathBox { logfilepathwindow, iplistpathwindow };

enum class OptionButton { Option1, Option2 };

// What the commands write into, and read from, the window. Texts are 8-bit, as the commands hold
// them.
class Controls {
public:
    virtual ~Controls() = default;

    // The caption of the status label. A long command sets several in turn, so the window shows
    // each at once rather than at the next repaint.
    virtual void setindicator(const std::string& caption) = 0;

    // Rows 0..count-1 of texts, one a row. The box may keep a copy of the sequence, so a later
    // change to the workspace's sequence never changes what it shows.
    virtual void setlist(ListBox box, const StringSequence& texts, std::int32_t count) = 0;

    // The aliases of the pairs in the alias box and their addresses in the address box, in the
    // order the pending sort leaves them, as setlist would show them once it is done. A window
    // may show them before: the boxes keep the sort and have it done as far as the rows they
    // show need, and the rest later; nothing else changes it. By default it is done here.
    virtual void setsortedlists(const std::shared_ptr<PendingSort>& pairs) {
        pairs->finish();
        setlist(ListBox::aliaswindow, pairs->pairs().aliases, pairs->count());
        setlist(ListBox::ipwindow, pairs->pairs().addresses, pairs->count());
    }

    virtual void setenabled(Button button, bool enabled) = 0;

    // Writing a path box raises its change handling (Workspace::pathchanged) at once, nested
    // inside this call, and only when the text really changes.
    virtual void setpathtext(PathBox box, const std::string& text) = 0;

    virtual bool isselected(OptionButton option) const = 0;

    // The IP list file now holds the values, as a write left it; modified is its time of last
    // change, in nanoseconds since the epoch, and leftout the pairs of players the history has
    // forgotten, which it does not hold. The status line says nothing of it.
    virtual void listwritten(std::int64_t modified, std::int32_t leftout) = 0;

    // Ends the program at once, without a question.
    virtual void endprogram() = 0;
};

}  // namespace logutil
