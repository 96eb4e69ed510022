#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pairs/pendingsort.hpp"
#include "pairs/stringsequence.hpp"
#include "window/rowselection.hpp"

namespace logutil {

// A read-only list of one-line rows over a sequence of the workspace. It keeps its own copy of
// the sequence and converts and lays out only the rows on screen, so a million rows show at
// once. The vertical scroll bar counts rows: its value is the first row shown.
//
// Two boxes linked by link() show the rows of the same pairs: they scroll together and share
// one selection, and either copies the selected pairs or asks for the pairs linked to one.
class ListBoxView : public QAbstractScrollArea {
    Q_OBJECT
    // All rows, each ended by "\n", as a text box gives its whole text.
    Q_PROPERTY(QString plainText READ toPlainText)
    Q_PROPERTY(bool readOnly READ isReadOnly CONSTANT)

public:
    explicit ListBoxView(QWidget* parent = nullptr);
    ~ListBoxView() override;

    // Rows 0..count-1 of texts, with nothing selected and the first row at the top.
    void setrows(const StringSequence& texts, std::int32_t count);
    // The same for the aliases or the addresses of pairs whose sort is pending: the box has it
    // done as far as the rows it shows or gives need, and the rest while the window is idle.
    // Another box may show the other sequence of the same pairs.
    enum class Shown { aliases, addresses };
    void setrows(const std::shared_ptr<PendingSort>& pairs, Shown shown);
    // aliases and addresses scroll and select together from now on.
    static void link(ListBoxView& aliases, ListBoxView& addresses);

    std::int32_t count() const { return count_; }
    // The sequence the rows show, its sort done: a copy that costs nothing.
    const StringSequence& texts() const {
        settleall();
        return texts_;
    }
    std::string_view row(std::int32_t i) const;
    QString rowtext(std::int32_t i) const;
    QString toPlainText() const;
    bool isReadOnly() const { return true; }

    int rowheight() const;
    std::int32_t firstrow() const;
    // The row under a point of the viewport, or -1 below the last row.
    std::int32_t rowat(QPoint point) const;
    // Where a row is on the viewport; empty when it is off screen.
    QRect rowrect(std::int32_t i) const;
    // What the row shows in its width: the whole text, or its start cut with an ellipsis.
    QString shownrow(std::int32_t i) const;

    const RowSelection& selection() const { return *selection_; }
    // The selected rows one a line; a single row has no line end.
    QString selectedtext() const;
    // The selected pairs as IP list lines, "alias, address", in the same way.
    QString selectedpairs() const;
    void copy() const;
    void copypairs() const;
    void selectall();
    // No row selected; the cursor stays where it is.
    void clearselection();
    // The row selected or cleared alone, the others kept, with the cursor moved to it.
    void setrowselected(std::int32_t row, bool on);
    // The row the keys act on while the box has the focus: the current row, or the first row
    // while there is none, as Space and the arrows then start there; -1 in an empty box.
    std::int32_t focusrow() const;

    // Whether Show Player History is offered: there is a history to read.
    void sethistoryavailable(std::function<bool()> available) {
        historyavailable_ = std::move(available);
    }

signals:
    // Show Linked Pairs was chosen on the pair of this row; it has both an alias and an address.
    void linkedpairsasked(std::int32_t row);
    // Show Player History was chosen on this row, which has an alias.
    void playerhistoryasked(std::int32_t row);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class ListBoxAccessible;

    int visiblerows() const;
    // After new rows: nothing selected and the first row at the top.
    void reset();
    // Rows from to to where the pending sort leaves them; all rows, and the sort dropped.
    void settle(std::int32_t from, std::int32_t to) const;
    void settleall() const;
    // A piece of the pending sort, while the window is idle.
    void sortwhenidle();
    void updatescrollbar();
    // Where the menu opens from the keys: below the row they act on, inside the viewport.
    QPoint menupoint() const;
    // Shows the row, scrolling as little as it takes.
    void showrow(std::int32_t i);
    // After a change of the shared selection: both boxes repaint, and screen readers hear of it.
    void selectionchanged();
    // Screen readers hear that the row of this box took the focus.
    void announcefocus(std::int32_t row);
    // Rows selected by a mouse press or a drag to row, with the modifiers held.
    void selectbymouse(std::int32_t row, Qt::KeyboardModifiers modifiers, bool drag);
    // The row as shown, and whether it had to be cut to fit.
    QString elided(std::int32_t i, bool& cut) const;
    QString tooltip(std::int32_t i) const;
    // Whether the style marks the focus on a text box's own frame, as it does on the path boxes;
    // where it does not, the box shows its focus with the style's focus rectangle.
    bool framemarksfocus() const;
    template <typename Line>
    QString joinselected(Line line) const;

    QAccessibleInterface* accessiblerow(std::int32_t i);
    void dropaccessiblerows();

    std::function<bool()> historyavailable_;

    // The rows: texts_, or the sequence shown of pending_'s pairs while their sort is pending.
    mutable StringSequence texts_;
    mutable std::shared_ptr<PendingSort> pending_;
    Shown shown_ = Shown::aliases;
    std::int32_t count_ = 0;
    QTimer* idle_ = nullptr;
    std::shared_ptr<RowSelection> selection_ = std::make_shared<RowSelection>();
    ListBoxView* aliases_ = nullptr;
    ListBoxView* addresses_ = nullptr;
    std::unordered_map<std::int32_t, QAccessible::Id> accessiblerows_;
    mutable const QStyle* framestyle_ = nullptr;
    mutable bool framefocus_ = false;
};

}  // namespace logutil
