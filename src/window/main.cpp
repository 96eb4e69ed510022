#include "window/main.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <optional>

#include "window/busevents.hpp"
#include "window/codepage.hpp"
#include "window/commandbutton.hpp"
#include "window/layout.hpp"
#include "window/listboxview.hpp"
#include "window/optionlabel.hpp"
#include "window/overridecursor.hpp"
#include "window/pathedit.hpp"
#include "window/playerhistorydialog.hpp"
#include "window/qtdialogs.hpp"
#include "window/statuslabel.hpp"
#include "window/windowaccessible.hpp"

namespace logutil {

namespace {

template <typename Enum>
std::size_t slot(Enum value) {
    return static_cast<std::size_t>(value);
}

// The layout was measured for MS Sans Serif at 8 point. Where that face is missing, a face with
// Arial's narrower widths keeps the captions inside their controls, as the wider default does not.
QFont formfont(int points, QFont::Weight weight) {
    const QString family = QStringLiteral("MS Sans Serif");
    QFont::insertSubstitutions(family, {QStringLiteral("Microsoft Sans Serif"),
                                        QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                        QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans")});
    return QFont(family, points, weight);
}

// Throws away the mouse and keyboard input that reached the program while a command ran. The
// command held the event loop for all of that time, which would hand the input on now, to buttons
// the command may just have enabled: a click on a greyed Over-Write during a load would write the
// list. Everything else queued meanwhile (painting first of all) is processed as usual.
class QueuedInputDrop : public QObject {
public:
    static void run() {
        QueuedInputDrop drop;
        QCoreApplication::instance()->installEventFilter(&drop);
        QCoreApplication::processEvents();
        QCoreApplication::instance()->removeEventFilter(&drop);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::InputMethod:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

Main::Main()
    : owneddialogs_(std::make_unique<QtDialogs>(this)),
      dialogs_(owneddialogs_.get()),
      workspace_(*this, *owneddialogs_) {
    build();
}

Main::Main(Dialogs& dialogs, std::chrono::milliseconds listwait)
    : dialogs_(&dialogs), workspace_(*this, dialogs, listwait) {
    build();
}

Main::~Main() = default;

void Main::build() {
    static const bool accessible = [] {
        QAccessible::installFactory(&windowaccessible);
        return true;
    }();
    static_cast<void>(accessible);
    setWindowTitle(programcaption);
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    // A fixed border with the close button alone: no minimize, no maximize, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(pixels(windowplace).size());
    setFont(formfont(8, QFont::Normal));

    QPushButton* logopen = addbutton(Button::logopenbutton, "logopenbutton", "Load Log File",
                                     &Workspace::loadlogfile, true);
    QPushButton* listopen = addbutton(Button::listopenbutton, "listopenbutton", "Load IP List",
                                      &Workspace::loadiplist, true);
    QPushButton* displaylogval =
        addbutton(Button::displaylogval, "displaylogval", "Display Logged Values",
                  &Workspace::displayloggedvalues, false);
    QPushButton* combine = addbutton(Button::Combinebutton, "Combinebutton",
                                     "Add IP List to Logged Values", &Workspace::combine, true);
    QPushButton* write =
        addbutton(Button::writebutton, "writebutton", "Over-Write Values to IP List",
                  &Workspace::overwriteiplist, true);
    QPushButton* displaylist = addbutton(Button::displaylist, "displaylist", "Display IP List",
                                         &Workspace::displayiplist, false);
    QPushButton* search = addbutton(Button::searchbutton, "searchbutton", "Search IP List",
                                    &Workspace::searchiplist, false);
    QRadioButton* option1 = addoption(OptionButton::Option1, "Option1");
    addoptionlabel(option1, "Label5", "Search By IP");
    QRadioButton* option2 = addoption(OptionButton::Option2, "Option2");
    addoptionlabel(option2, "Label6", "Search By Alias");
    QPushButton* reset =
        addbutton(Button::resetbutton, "resetbutton", "Reset", &Workspace::reset, false);
    QPushButton* exit =
        addbutton(Button::exitbutton, "exitbutton", "Exit", &Workspace::exit, false);
    for (QPushButton* button : {displaylogval, combine, write, displaylist, search}) {
        button->setEnabled(false);
    }
    option1->setChecked(true);

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setGeometry(pixels(placeof("Image1")));
    image->setPixmap(QPixmap(QStringLiteral(":/banner.jpg")));
    // The banner shows the program's name, which is what a screen reader says of it.
    image->setAccessibleName(programcaption);

    QLabel* logpathlabel = addlabel("Label3", "Log File Path:");
    QLineEdit* logpath =
        addpathbox(PathBox::logfilepathwindow, "logfilepathwindow", defaultlogfilepath);
    QLabel* listpathlabel = addlabel("Label4", "IP List Path:");
    QLineEdit* listpath =
        addpathbox(PathBox::iplistpathwindow, "iplistpathwindow", defaultiplistpath);
    // Each label names its box for screen readers; with no & in the caption it has no shortcut.
    logpathlabel->setBuddy(logpath);
    listpathlabel->setBuddy(listpath);

    indicator_ = new StatusLabel(this);
    indicator_->setObjectName("indicator");
    indicator_->setGeometry(pixels(placeof("indicator")));
    indicator_->setAlignment(Qt::AlignCenter);
    indicator_->setFont(formfont(12, QFont::Bold));

    addlabel("Label1", "Player Alias:");
    addlabel("Label2", "IP Address:");
    ListBoxView* aliases = addlistbox(ListBox::aliaswindow, "aliaswindow", "Player Alias");
    ListBoxView* addresses = addlistbox(ListBox::ipwindow, "ipwindow", "IP Address");
    ListBoxView::link(*aliases, *addresses);
    for (ListBoxView* box : {aliases, addresses}) {
        connect(box, &ListBoxView::linkedpairsasked, this, &Main::showlinkedpairs);
        connect(box, &ListBoxView::playerhistoryasked, this, &Main::showplayerhistory);
        box->sethistoryavailable([this] { return workspace_.hasplayerhistory(); });
    }

    const std::array<QWidget*, 15> focusorder = {
        exit,     logopen,     write,         aliases, addresses, listopen, search, logpath,
        listpath, displaylist, displaylogval, reset,   combine,   option1,  option2};
    for (std::size_t i = 1; i < focusorder.size(); ++i) {
        setTabOrder(focusorder[i - 1], focusorder[i]);
    }
    fitscreen();
    // The first control of the focus order has the focus when the window opens.
    exit->setFocus();

    workspace_.Form_Load();
}

void Main::fitscreen() {
    const QScreen* place = screen();
    if (place == nullptr) {
        return;
    }
    // The window's border and title bar are not known before it shows; a title bar's height is
    // kept free for them.
    const QSize room = place->availableGeometry().size() -
                       QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QSize whole = size();
    if (whole.width() <= room.width() && whole.height() <= room.height()) {
        return;
    }
    // Too large a font for the screen: the fixed layout scrolls inside a window the screen holds.
    // The controls move within the same window, so their order for the focus stays.
    auto* area = new QScrollArea(this);
    area->setObjectName("fitscreen");
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    content->setObjectName(controlspanel);
    content->setFixedSize(whole);
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != area && widget != content && !widget->isWindow()) {
            widget->setParent(content);
        }
    }
    area->setWidget(content);
    // The control with the focus is scrolled into view, however the focus came to it.
    connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now != nullptr && area->widget()->isAncestorOf(now)) {
            area->ensureWidgetVisible(now);
        }
    });
    setFixedSize(whole.boundedTo(room));
    area->setGeometry(rect());
}

void Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Styles hide the focus mark until the keyboard is first used, and showing the window forgets
    // that it was; the user sees from the start which control Space or Enter would press.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

QPushButton* Main::addbutton(Button button, const char* name, const char* caption,
                             void (Workspace::*command)(), bool busy) {
    auto* widget = new CommandButton(QString::fromLatin1(caption), this);
    widget->setObjectName(name);
    widget->setGeometry(pixels(placeof(name)));
    connect(widget, &QPushButton::clicked, this, [this, command, busy] {
        std::optional<OverrideCursor> cursor;
        if (busy) {
            cursor.emplace(Qt::WaitCursor);
        }
        (workspace_.*command)();
        QueuedInputDrop::run();
    });
    buttons_[slot(button)] = widget;
    return widget;
}

QLabel* Main::addlabel(const char* name, const char* caption) {
    auto* label = new QLabel(QString::fromLatin1(caption), this);
    label->setObjectName(name);
    label->setGeometry(pixels(placeof(name)));
    return label;
}

void Main::addoptionlabel(QRadioButton* option, const char* name, const char* caption) {
    auto* label = new OptionLabel(QString::fromLatin1(caption), option, this);
    label->setObjectName(name);
    label->setGeometry(pixels(placeof(name)));
    // The button's own caption is hidden; screen readers name it by the text the user reads.
    option->setAccessibleName(label->text());
}

QLineEdit* Main::addpathbox(PathBox box, const char* name, const char* text) {
    auto* edit = new PathEdit(QFile::decodeName(text), this);
    edit->setObjectName(name);
    edit->setGeometry(pixels(placeof(name)));
    // Connected after the initial text is in: the Load event gives the fields that same text.
    // QLineEdit raises textChanged at once, nested inside any setText, and only on a real change;
    // a completion taken or a file dropped sets the text, and so runs the check as typing does.
    connect(edit, &QLineEdit::textChanged, this, [this, box](const QString& now) {
        // Paths are in the file system's encoding, not the code page of the names.
        workspace_.pathchanged(box, QFile::encodeName(now).toStdString());
    });
    paths_[slot(box)] = edit;
    return edit;
}

ListBoxView* Main::addlistbox(ListBox box, const char* name, const char* accessiblename) {
    auto* list = new ListBoxView(this);
    list->setObjectName(name);
    list->setAccessibleName(QString::fromLatin1(accessiblename));
    list->setGeometry(pixels(placeof(name)));
    lists_[slot(box)] = list;
    return list;
}

QRadioButton* Main::addoption(OptionButton option, const char* name) {
    // Sized to its round mark alone, so its caption stays hidden; the label beside it is the
    // text the user reads.
    // A style with a larger mark than the layout's square gets a button as large as its mark,
    // centred on the same line, and still too narrow for the caption after the mark.
    auto* button = new QRadioButton(QString::fromLatin1(name), this);
    button->setObjectName(name);
    QRect place = pixels(placeof(name));
    QStyleOptionButton mark;
    mark.initFrom(button);
    const QStyle* style = button->style();
    const QSize grown = place.size().expandedTo(
        QSize(style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &mark, button),
              style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &mark, button)));
    place.translate(0, -(grown.height() - place.height()) / 2);
    place.setSize(grown);
    button->setGeometry(place);
    // The window keeps the pair exclusive itself: each click selects its button and clears the
    // other, and clearing raises no click.
    button->setAutoExclusive(false);
    connect(button, &QRadioButton::clicked, this, [this, option] { selectonly(option); });
    options_[slot(option)] = button;
    return button;
}

void Main::selectonly(OptionButton option) {
    const OptionButton other =
        option == OptionButton::Option1 ? OptionButton::Option2 : OptionButton::Option1;
    // A click on the selected button toggles it off in Qt; a click always selects it here.
    options_[slot(option)]->setChecked(true);
    options_[slot(other)]->setChecked(false);
}

void Main::showlinkedpairs(std::int32_t row) {
    const ListBoxView& aliases = *lists_[slot(ListBox::aliaswindow)];
    const ListBoxView& addresses = *lists_[slot(ListBox::ipwindow)];
    const PairList shown{aliases.texts(), addresses.texts(),
                         std::min(aliases.count(), addresses.count())};
    OverrideCursor cursor(Qt::WaitCursor);
    workspace_.showlinkedpairs(shown, std::string(aliases.row(row)));
    QueuedInputDrop::run();
}

void Main::showplayerhistory(std::int32_t row) {
    const std::string alias(lists_[slot(ListBox::aliaswindow)]->row(row));
    std::vector<PlayerSighting> rows;
    std::string problem;
    if (!workspace_.playerhistory(alias, rows, problem)) {
        dialogs_->showmessage("The Player History could not be read: " + problem);
        return;
    }
    PlayerHistoryDialog dialog(alias, rows, this);
    dialog.exec();
}

void Main::setindicator(const std::string& caption) {
    // A caption may quote a search entry, which is a text of the workspace like the names.
    const QString before = indicator_->text();
    indicator_->setText(fromcodepage(caption));
    announcestatus(indicator_, before);
    // Painted now, not at the next pass of the event loop, which a long load keeps waiting.
    indicator_->repaint();
}

void Main::setlist(ListBox box, const StringSequence& texts, std::int32_t count) {
    lists_[slot(box)]->setrows(texts, count);
}

void Main::setsortedlists(const std::shared_ptr<PendingSort>& pairs) {
    lists_[slot(ListBox::aliaswindow)]->setrows(pairs, ListBoxView::Shown::aliases);
    lists_[slot(ListBox::ipwindow)]->setrows(pairs, ListBoxView::Shown::addresses);
}

void Main::setenabled(Button button, bool enabled) {
    buttons_[slot(button)]->setEnabled(enabled);
}

void Main::setpathtext(PathBox box, const std::string& text) {
    paths_[slot(box)]->setText(QFile::decodeName(QByteArray::fromStdString(text)));
}

bool Main::isselected(OptionButton option) const {
    return options_[slot(option)]->isChecked();
}

void Main::listwritten(std::int64_t modified, std::int32_t leftout) {
    // The status line keeps its caption, so the Over-Write button tells of the write: in its
    // tooltip for the eye, and in its description, whose change a screen reader speaks of the
    // button with the focus, the one just pressed.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(modified / 1'000'000);
    QPushButton* write = buttons_[slot(Button::writebutton)];
    QString told = QStringLiteral("The IP List File was written at %1.")
                       .arg(QLocale().toString(when, QLocale::ShortFormat));
    if (leftout > 0) {
        told += leftout == 1
                    ? QStringLiteral(" 1 pair of a forgotten player was left out, as the Player "
                                     "History asks.")
                    : QStringLiteral(" %1 pairs of forgotten players were left out, as the "
                                     "Player History asks.")
                          .arg(leftout);
    }
    write->setToolTip(told);
    telldescriptionchanged(write);
}

void Main::endprogram() {
    close();
    QCoreApplication::quit();
}

}  // namespace logutil
