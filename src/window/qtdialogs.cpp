#include "window/qtdialogs.hpp"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <algorithm>
#include <optional>

#include "window/codepage.hpp"
#include "window/markedtext.hpp"
#include "window/overridecursor.hpp"

namespace logutil {

namespace {

// A dialog waits on the user, so it shows the ordinary pointer even when it opens in the middle
// of a load that has set the busy cursor.
void pointerwhilebusy(std::optional<OverrideCursor>& pointer) {
    if (QApplication::overrideCursor() != nullptr) {
        pointer.emplace(Qt::ArrowCursor);
    }
}

// A dialog is a window of its own, which takes the application's font unless given the window's.
void withfontof(const QWidget* window, QWidget& dialog) {
    if (window != nullptr) {
        dialog.setFont(window->font());
    }
}

// The window manager cuts a title wider than its window, so the dialog is made as wide as its
// title, in the window's font or the desktop's title font, whichever is wider, with room for the
// title bar's icon and buttons, each about as wide as the bar is high.
void widenfortitle(QWidget& dialog) {
    const QString title = dialog.windowTitle();
    const int bar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    const int needed = std::max(
        dialog.fontMetrics().horizontalAdvance(title),
        QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(title));
    // The dialog's layout, made when it is shown, sizes it from its parts, between the style's
    // margins; so the entry field is what widens.
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        const QStyle* style = dialog.style();
        const int margins = style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &dialog) +
                            style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &dialog);
        field->setMinimumWidth(needed + 4 * bar - margins);
    }
}

}  // namespace

QtDialogs::QtDialogs(QWidget* window) : window_(window) {}

void QtDialogs::showmessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, programcaption, QString::fromLocal8Bit(text),
                    QMessageBox::Ok, window_);
    box.setWindowModality(Qt::ApplicationModal);
    withfontof(window_, box);
    std::optional<OverrideCursor> pointer;
    pointerwhilebusy(pointer);
    box.exec();
}

std::string QtDialogs::asktext(const std::string& prompt, const std::string& title) {
    QInputDialog dialog(window_);
    dialog.setWindowModality(Qt::ApplicationModal);
    withfontof(window_, dialog);
    dialog.setWindowTitle(QString::fromLocal8Bit(title));
    // A prompt of two lines has CR LF between them; the label breaks its lines at LF alone.
    dialog.setLabelText(QString::fromLocal8Bit(prompt).replace(QStringLiteral("\r\n"), "\n"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(QString());
    // Under the entry, the typed or pasted name with the marks the list boxes show in it. The
    // dialog lays itself out when first measured.
    static_cast<void>(dialog.minimumSizeHint());
    auto* field = dialog.findChild<QLineEdit*>();
    auto* layout = qobject_cast<QBoxLayout*>(dialog.layout());
    if (field != nullptr && layout != nullptr) {
        auto* marks = new MarkedText(&dialog);
        marks->setObjectName(QStringLiteral("searchmarks"));
        layout->insertWidget(layout->indexOf(field) + 1, marks);
        QObject::connect(field, &QLineEdit::textChanged, marks, &MarkedText::settext);
    }
    widenfortitle(dialog);
    std::optional<OverrideCursor> pointer;
    pointerwhilebusy(pointer);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    // The entry is compared with the bytes of the list, so it goes back to bytes as the list's
    // texts were shown: a name copied from a list box and pasted here is found.
    return tocodepage(dialog.textValue());
}

}  // namespace logutil
