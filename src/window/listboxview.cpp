#include "window/listboxview.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <array>

#include "window/codepage.hpp"
#include "window/listboxaccessible.hpp"
#include "window/overridecursor.hpp"
#include "window/rowtext.hpp"
#include "window/busevents.hpp"

namespace logutil {

namespace {

// Room between a row's text and the edges of the box.
constexpr int textmargin = 3;
// A tooltip this long already holds more than a screen shows; a longer text is cut there, as
// laying out megabytes for a tooltip would stop the window.
constexpr std::size_t tooltiplimit = 1024;
constexpr QChar ellipsis(0x2026);
// A change of more rows than this tells each of them no more than the box's selection event
// does, which a reader follows by asking the box for its selection. A reader takes more than 50
// events waiting at once for a flood, which Orca then sifts again at each new event: Ctrl+A in
// a long box held it up for minutes at 512 rows a box. Both boxes together stay well below that.
constexpr std::size_t mostrowevents = 16;
constexpr int textflags = Qt::TextSingleLine;

}  // namespace

ListBoxView::ListBoxView(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(&listboxaccessible);
        installlistboxfocus();
        serveselection();
        return true;
    }();
    static_cast<void>(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    updatescrollbar();
}

ListBoxView::~ListBoxView() {
    dropaccessiblerows();
}

void ListBoxView::setrows(const StringSequence& texts, std::int32_t count) {
    const OverrideCursor busy(Qt::WaitCursor);
    pending_.reset();
    texts_ = texts;
    count_ = std::clamp<std::int32_t>(count, 0, slotcount(texts_));
    reset();
}

void ListBoxView::setrows(const std::shared_ptr<PendingSort>& pairs, Shown shown) {
    const OverrideCursor busy(Qt::WaitCursor);
    texts_ = StringSequence();
    pending_ = pairs;
    shown_ = shown;
    count_ = pairs->count();
    settle(0, -1);
    if (pending_ && idle_ == nullptr) {
        idle_ = new QTimer(this);
        idle_->setSingleShot(true);
        connect(idle_, &QTimer::timeout, this, &ListBoxView::sortwhenidle);
    }
    reset();
}

void ListBoxView::settle(std::int32_t from, std::int32_t to) const {
    if (pending_) {
        pending_->settle(from, to);
        if (pending_->done()) {
            settleall();
        }
    }
}

void ListBoxView::settleall() const {
    if (pending_) {
        pending_->finish();
        const PairList& pairs = pending_->pairs();
        texts_ = shown_ == Shown::aliases ? pairs.aliases : pairs.addresses;
        pending_.reset();
    }
}

void ListBoxView::sortwhenidle() {
    if (pending_ && !pending_->step()) {
        idle_->start();
    }
    settle(0, -1);
}

void ListBoxView::reset() {
    dropaccessiblerows();
    selection_->reset(count_);
    if (hasFocus() && count_ > 0) {
        selection_->moveto(0);
    }
    updatescrollbar();
    verticalScrollBar()->setValue(0);
    selectionchanged();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

void ListBoxView::link(ListBoxView& aliases, ListBoxView& addresses) {
    addresses.selection_ = aliases.selection_;
    for (ListBoxView* view : {&aliases, &addresses}) {
        view->aliases_ = &aliases;
        view->addresses_ = &addresses;
    }
    // Setting a bar to the value it has raises nothing, so the two stop after one round.
    connect(aliases.verticalScrollBar(), &QScrollBar::valueChanged, addresses.verticalScrollBar(),
            &QScrollBar::setValue);
    connect(addresses.verticalScrollBar(), &QScrollBar::valueChanged, aliases.verticalScrollBar(),
            &QScrollBar::setValue);
}

std::string_view ListBoxView::row(std::int32_t i) const {
    if (pending_) {
        settle(i, i);
        if (pending_) {
            const PairList& pairs = pending_->pairs();
            return (shown_ == Shown::aliases ? pairs.aliases
                                             : pairs.addresses)[static_cast<std::size_t>(i)];
        }
    }
    return texts_[static_cast<std::size_t>(i)];
}

QString ListBoxView::rowtext(std::int32_t i) const {
    return fromcodepage(row(i));
}

QString ListBoxView::toPlainText() const {
    settleall();
    std::string joined;
    for (std::int32_t i = 0; i < count_; ++i) {
        joined += row(i);
        joined += '\n';
    }
    return fromcodepage(joined);
}

int ListBoxView::rowheight() const {
    return fontMetrics().height() + 2;
}

std::int32_t ListBoxView::firstrow() const {
    return verticalScrollBar()->value();
}

std::int32_t ListBoxView::rowat(QPoint point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width()) {
        return -1;
    }
    const std::int64_t i = std::int64_t{firstrow()} + point.y() / rowheight();
    return i < count_ ? static_cast<std::int32_t>(i) : -1;
}

QRect ListBoxView::rowrect(std::int32_t i) const {
    const std::int64_t offset = std::int64_t{i} - firstrow();
    if (i < 0 || i >= count_ || offset < 0 || offset * rowheight() >= viewport()->height()) {
        return {};
    }
    return {0, static_cast<int>(offset) * rowheight(), viewport()->width(), rowheight()};
}

QString ListBoxView::shownrow(std::int32_t i) const {
    bool cut = false;
    return elided(i, cut);
}

// Converting a long text whole would cost its length on every paint. Only characters of no width
// are narrower than a pixel, so no more of them than the width has pixels can show.
QString ListBoxView::elided(std::int32_t i, bool& cut) const {
    const std::string_view bytes = row(i);
    const RowText drawing(font());
    const int width = std::max(viewport()->width() - 2 * textmargin, 0);
    const auto limit = static_cast<std::size_t>(width) + 1;
    const QString start = fromcodepage(bytes.substr(0, limit));
    // Most texts are short enough to fit whatever their characters, and need no measuring.
    if (bytes.size() <= limit && start.size() * drawing.widestcharacter() <= width) {
        cut = false;
        return start;
    }
    if (RowText::hasmarks(start)) {
        cut = bytes.size() > limit || drawing.width(start) > width;
        return cut ? drawing.elided(start, width) : start;
    }
    const QFontMetrics metrics = fontMetrics();
    QString shown = metrics.elidedText(start, Qt::ElideRight, width, textflags);
    cut = shown != start;
    if (!cut && bytes.size() > limit) {
        // The start fits whole, in characters of no width; the ellipsis still says there is more.
        shown = metrics.elidedText(start, Qt::ElideRight,
                                   width - metrics.horizontalAdvance(ellipsis), textflags);
        if (!shown.endsWith(ellipsis)) {
            shown += ellipsis;
        }
        cut = true;
    }
    return shown;
}

QString ListBoxView::tooltip(std::int32_t i) const {
    const std::string_view bytes = row(i);
    QString text = fromcodepage(bytes.substr(0, tooltiplimit));
    if (bytes.size() > tooltiplimit) {
        text += ellipsis;
    }
    if (RowText::hasmarks(text)) {
        return RowText::tooltip(text, QToolTip::palette());
    }
    // A tooltip wraps only rich text, and there only between words; one line wider than the
    // screen runs off it. Such a text goes as rich text, with a place to break in every few
    // characters of a word, and so wraps inside the screen.
    const QRect screen = this->screen() != nullptr ? this->screen()->availableGeometry() : QRect();
    const bool wide = QFontMetrics(QToolTip::font()).horizontalAdvance(text) > screen.width() - 40;
    if (!wide) {
        return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal)
                                         : text;
    }
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    int run = 0;
    for (const QChar c : std::as_const(text)) {
        html += QString(c).toHtmlEscaped();
        run = c.isSpace() ? 0 : run + 1;
        if (run == 16) {
            html += QChar(0x200B);
            run = 0;
        }
    }
    return html + QStringLiteral("</p>");
}

template <typename Line>
QString ListBoxView::joinselected(Line line) const {
    // Both boxes of the pairs, whose sort is one.
    for (const ListBoxView* view :
         std::initializer_list<const ListBoxView*>{this, aliases_, addresses_}) {
        if (view != nullptr) {
            view->settleall();
        }
    }
    std::string joined;
    std::int32_t rows = 0;
    selection_->foreachselected([&](std::int32_t i) {
        if (i < count_) {
            line(i, joined);
            joined += '\n';
            ++rows;
        }
    });
    // A single row is pasted as a word into a one-line box, without a line end.
    if (rows == 1) {
        joined.pop_back();
    }
    return fromcodepage(joined);
}

QString ListBoxView::selectedtext() const {
    return joinselected([this](std::int32_t i, std::string& joined) { joined += row(i); });
}

QString ListBoxView::selectedpairs() const {
    if (aliases_ == nullptr) {
        return selectedtext();
    }
    const std::int32_t pairs = std::min(aliases_->count_, addresses_->count_);
    return joinselected([this, pairs](std::int32_t i, std::string& joined) {
        if (i < pairs) {
            joined += aliases_->row(i);
            joined += ", ";
            joined += addresses_->row(i);
        }
    });
}

// With nothing selected the clipboard keeps what it holds.
void ListBoxView::copy() const {
    if (!selection_->empty()) {
        QGuiApplication::clipboard()->setText(selectedtext());
    }
}

void ListBoxView::copypairs() const {
    if (!selection_->empty()) {
        QGuiApplication::clipboard()->setText(selectedpairs());
    }
}

void ListBoxView::selectall() {
    selection_->selectall();
    selectionchanged();
}

void ListBoxView::clearselection() {
    selection_->clear();
    selectionchanged();
}

int ListBoxView::visiblerows() const {
    return std::max(viewport()->height() / rowheight(), 1);
}

void ListBoxView::updatescrollbar() {
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(visiblerows());
    bar->setRange(0, std::max(count_ - visiblerows(), 0));
}

void ListBoxView::showrow(std::int32_t i) {
    if (i < firstrow()) {
        verticalScrollBar()->setValue(i);
    } else if (i >= firstrow() + visiblerows()) {
        verticalScrollBar()->setValue(i - visiblerows() + 1);
    }
}

void ListBoxView::selectionchanged() {
    for (ListBoxView* view : {this, aliases_, addresses_}) {
        if (view != nullptr) {
            view->viewport()->update();
        }
    }
    if (!QAccessible::isActive()) {
        return;
    }
    // The focus first, as a reader speaks a row's new state only for the row it has as the focus.
    if (hasFocus()) {
        announcefocus(selection_->current());
    }
    const std::vector<std::int32_t> changed = selection_->takechanges(mostrowevents);
    // This box first, where the change was made: a reader that hears of a whole selection once
    // takes the first box it hears of for the one the user is in.
    const std::array<ListBoxView*, 2> sharing = {this, this == aliases_ ? addresses_ : aliases_};
    for (ListBoxView* view : sharing) {
        if (view == nullptr) {
            continue;
        }
        for (const std::int32_t row : changed) {
            if (row < view->count_) {
                QAccessibleEvent event(view, selection_->isselected(row)
                                                 ? QAccessible::SelectionAdd
                                                 : QAccessible::SelectionRemove);
                event.setChild(row);
                QAccessible::updateAccessibility(&event);
            }
        }
        QAccessibleEvent within(view, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&within);
        tellselectionchanged(view);
    }
}

void ListBoxView::announcefocus(std::int32_t row) {
    if (QAccessible::isActive() && row >= 0 && row < count_) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }
}

void ListBoxView::setrowselected(std::int32_t row, bool on) {
    if (row < 0 || row >= count_) {
        return;
    }
    if (selection_->isselected(row) != on) {
        selection_->toggle(row);
    } else {
        selection_->moveto(row);
    }
    selectionchanged();
}

std::int32_t ListBoxView::focusrow() const {
    const std::int32_t current = selection_->current();
    if (count_ == 0) {
        return -1;
    }
    return current >= 0 && current < count_ ? current : 0;
}

void ListBoxView::scrollContentsBy(int, int) {
    viewport()->update();
}

void ListBoxView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int height = rowheight();
    const QRect area = event->rect();
    const std::int32_t current = selection_->current();
    const int baseline = (height - fontMetrics().height()) / 2 + fontMetrics().ascent();
    const RowText drawing(font());
    const std::int32_t first = firstrow() + std::max(area.top(), 0) / height;
    if (pending_) {
        // The rows shown put in their places at once, and the rest of the sort done once the
        // window has nothing else to do.
        settle(first, first + area.height() / height + 1);
        if (pending_ && !idle_->isActive()) {
            idle_->start(0);
        }
    }
    for (std::int32_t i = first; i < count_; ++i) {
        const QRect place = rowrect(i);
        if (place.isEmpty() || place.top() > area.bottom()) {
            break;
        }
        const bool selected = selection_->isselected(i);
        if (selected) {
            painter.fillRect(place, palette().brush(QPalette::Highlight));
        }
        drawing.draw(painter, QPoint(place.left() + textmargin, place.top() + baseline),
                     shownrow(i),
                     palette().color(selected ? QPalette::HighlightedText : QPalette::Text),
                     palette().color(selected ? QPalette::Highlight : QPalette::Base));
        if (i == current && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = place;
            focus.backgroundColor =
                palette().color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
    // The box shows that it has the focus even with no current row, empty or not.
    if (hasFocus() && !framemarksfocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = viewport()->rect();
        focus.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool ListBoxView::event(QEvent* event) {
    const bool handled = QAbstractScrollArea::event(event);
    // The frame around the rows and the scroll bar, drawn as the style draws a focused text box's.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.lineWidth = frameWidth();
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
    }
    return handled;
}

bool ListBoxView::framemarksfocus() const {
    if (framestyle_ != style()) {
        std::array<QImage, 2> frames;
        for (const bool focused : {false, true}) {
            QImage& picture = frames[focused ? 1 : 0];
            picture = QImage(24, 24, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            QStyleOptionFrame frame;
            frame.initFrom(this);
            frame.rect = picture.rect();
            frame.lineWidth = frameWidth();
            frame.state.setFlag(QStyle::State_HasFocus, focused);
            style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
        }
        framefocus_ = frames[0] != frames[1];
        framestyle_ = style();
    }
    return framefocus_;
}

void ListBoxView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updatescrollbar();
}

void ListBoxView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updatescrollbar();
        viewport()->update();
    }
    if (event->type() == QEvent::StyleChange) {
        framestyle_ = nullptr;
    }
}

bool ListBoxView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::int32_t i = rowat(help->pos());
        bool cut = false;
        if (i >= 0) {
            elided(i, cut);
        }
        if (cut) {
            QToolTip::showText(help->globalPos(), tooltip(i), viewport(), rowrect(i));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ListBoxView::selectbymouse(std::int32_t i, Qt::KeyboardModifiers modifiers, bool drag) {
    const bool keep = modifiers.testFlag(Qt::ControlModifier);
    if (drag || modifiers.testFlag(Qt::ShiftModifier)) {
        selection_->extendto(i, keep);
    } else if (keep) {
        selection_->toggle(i);
    } else {
        selection_->selectonly(i);
    }
    showrow(i);
    selectionchanged();
}

void ListBoxView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const std::int32_t i = rowat(event->position().toPoint());
    if (i < 0) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        selectbymouse(i, event->modifiers(), false);
    }
}

void ListBoxView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton) || count_ == 0 || selection_->anchor() < 0) {
        return;
    }
    // Dragged above or below the box, the selection grows a row at a time as the list scrolls.
    const int y = event->position().toPoint().y();
    std::int32_t i = y < 0                       ? firstrow() - 1
                     : y >= viewport()->height() ? firstrow() + visiblerows()
                                                 : firstrow() + y / rowheight();
    i = std::clamp<std::int32_t>(i, 0, count_ - 1);
    if (i != selection_->current()) {
        selectbymouse(i, event->modifiers(), true);
    }
}

void ListBoxView::keyPressEvent(QKeyEvent* event) {
    // X gives no context menu for Shift+F10, the key most laptops offer for it; the Menu key's
    // comes as a context menu event of its own.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint at = menupoint();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at),
                               event->modifiers());
        contextMenuEvent(&menu);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectall();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    const std::int32_t current = selection_->current();
    const std::int32_t page = visiblerows();
    std::int32_t target = 0;
    switch (event->key()) {
        case Qt::Key_Up:
            target = current - 1;
            break;
        case Qt::Key_Down:
            target = current + 1;
            break;
        case Qt::Key_PageUp:
            target = current - page;
            break;
        case Qt::Key_PageDown:
            target = current < 0 ? page - 1 : current + page;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count_ - 1;
            break;
        case Qt::Key_Space:
            target = current;
            break;
        default:
            event->ignore();
            return;
    }
    if (count_ == 0) {
        event->ignore();
        return;
    }
    target = std::clamp<std::int32_t>(target, 0, count_ - 1);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        selection_->extendto(target, modifiers.testFlag(Qt::ControlModifier));
    } else if (event->key() == Qt::Key_Space && modifiers.testFlag(Qt::ControlModifier)) {
        selection_->toggle(target);
    } else if (modifiers.testFlag(Qt::ControlModifier)) {
        selection_->moveto(target);
    } else {
        selection_->selectonly(target);
    }
    showrow(target);
    selectionchanged();
}

void ListBoxView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on a row outside the selection copies that row; the pair linked pairs are
    // shown for is the one under the pointer, or else the current row's.
    std::int32_t pair = selection_->current();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const std::int32_t i = rowat(event->pos());
        if (i >= 0 && !selection_->isselected(i)) {
            selection_->selectonly(i);
            selectionchanged();
        }
        pair = i >= 0 ? i : pair;
    }
    QMenu menu(this);
    const bool any = !selection_->empty();
    QAction* copyrows = menu.addAction(tr("&Copy"), this, &ListBoxView::copy);
    copyrows->setShortcut(QKeySequence::Copy);
    copyrows->setEnabled(any);
    QAction* linked = nullptr;
    QAction* history = nullptr;
    if (aliases_ != nullptr) {
        menu.addAction(tr("Copy &Pairs"), this, &ListBoxView::copypairs)->setEnabled(any);
        menu.addSeparator();
        linked = menu.addAction(tr("Show &Linked Pairs"));
        // A row without both texts is no pair of anyone's.
        const bool complete = pair >= 0 && pair < std::min(aliases_->count_, addresses_->count_) &&
                              !aliases_->row(pair).empty() && !addresses_->row(pair).empty();
        linked->setEnabled(complete);
        history = menu.addAction(tr("Show Player &History"));
        history->setEnabled(pair >= 0 && pair < aliases_->count_ && !aliases_->row(pair).empty() &&
                            historyavailable_ && historyavailable_());
    }
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select &All"), this, &ListBoxView::selectall);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(count_ > 0);
    // From the keys the menu opens on the row they act on, with its first item that can be
    // chosen active, so that a reader speaks it at once and Enter chooses it.
    const bool keys = event->reason() != QContextMenuEvent::Mouse;
    QAction* first = nullptr;
    for (QAction* action : menu.actions()) {
        if (first == nullptr && keys && action->isEnabled() && !action->isSeparator()) {
            first = action;
        }
    }
    if (first != nullptr) {
        QTimer::singleShot(0, &menu, [&menu, first] { menu.setActiveAction(first); });
    }
    const QPoint at = keys ? viewport()->mapToGlobal(menupoint()) : event->globalPos();
    // Asked once the menu has closed, as the rows it was opened on give way to the linked ones.
    if (QAction* chosen = menu.exec(at); chosen != nullptr && chosen == linked) {
        emit linkedpairsasked(pair);
    } else if (chosen != nullptr && chosen == history) {
        emit playerhistoryasked(pair);
    }
}

void ListBoxView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Reached by the keys, the box makes the row a reader hears as the focus its current row, so
    // that the first Down moves away from it; a click makes its own row current.
    if (selection_->current() < 0 && count_ > 0 && event->reason() != Qt::MouseFocusReason) {
        selection_->moveto(0);
    }
    // Back from the box's menu the focus returns unseen by Qt's own announcement.
    if (event->reason() == Qt::PopupFocusReason) {
        announcefocus(focusrow());
    }
    update();
    viewport()->update();
}

QPoint ListBoxView::menupoint() const {
    const QRect place = rowrect(focusrow());
    return place.isEmpty() ? QPoint(textmargin, 0) : place.bottomLeft() + QPoint(textmargin, 1);
}

void ListBoxView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    update();
    viewport()->update();
}

QAccessibleInterface* ListBoxView::accessiblerow(std::int32_t i) {
    const auto found = accessiblerows_.find(i);
    if (found != accessiblerows_.end()) {
        return QAccessible::accessibleInterface(found->second);
    }
    auto* row = new ListBoxRowAccessible(this, i);
    accessiblerows_.emplace(i, QAccessible::registerAccessibleInterface(row));
    return row;
}

void ListBoxView::dropaccessiblerows() {
    for (const auto& [i, id] : accessiblerows_) {
        QAccessible::deleteAccessibleInterface(id);
    }
    accessiblerows_.clear();
}

}  // namespace logutil
