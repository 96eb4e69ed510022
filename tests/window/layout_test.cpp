/*
 * Compares the window as it stands at the start, before a command has run, with a table of its
 * controls and with fixed values for its frame, focus order, fonts and pictures. The table gives
 * places in twips, which the tests turn into pixels, and each widget is found by its object name.
 * GoogleTest makes a new fixture object for each test, so their order does not matter. A control
 * that is added, moved or renamed needs the same change in the table, and in the list of the tab
 * order if Tab stops at it.
 */
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <vector>

#include "window/layout.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// One row of the table below. The strings are literals, so the pointers stay good for the whole
// run.
struct Control {
    const char* name;
    // The class name as Qt's meta-object spells it, so a class in a namespace needs its namespace
    // here.
    const char* kind;
    const char* caption;
    // Where the window's description puts it, in twips from the top left of the client area.
    int left, top, width, height;
};

// Each control of the window with its kind, its caption or initial text, and its place.
const std::vector<Control> controls = {
    {"logopenbutton", "QPushButton", "Load Log File", 120, 960, 1935, 495},
    {"listopenbutton", "QPushButton", "Load IP List", 120, 1560, 1935, 495},
    {"displaylogval", "QPushButton", "Display Logged Values", 120, 2880, 1935, 495},
    {"Combinebutton", "QPushButton", "Add IP List to Logged Values", 120, 3480, 1935, 495},
    {"writebutton", "QPushButton", "Over-Write Values to IP List", 120, 4200, 1935, 495},
    {"displaylist", "QPushButton", "Display IP List", 120, 4800, 1935, 495},
    {"searchbutton", "QPushButton", "Search IP List", 120, 5880, 1935, 495},
    {"Option1", "QRadioButton", "Option1", 240, 6480, 255, 255},
    {"Label5", "QLabel", "Search By IP", 600, 6480, 1455, 255},
    {"Option2", "QRadioButton", "Option2", 240, 6840, 255, 255},
    {"Label6", "QLabel", "Search By Alias", 600, 6840, 1455, 255},
    {"resetbutton", "QPushButton", "Reset", 120, 7440, 1935, 495},
    {"exitbutton", "QPushButton", "Exit", 120, 8040, 1935, 495},
    {"Image1", "QLabel", "", 2400, 120, 4230, 810},
    {"Label3", "QLabel", "Log File Path:", 2400, 1080, 1095, 375},
    {"logfilepathwindow", "QLineEdit", "c:\\logs\\", 3600, 1080, 5055, 405},
    {"Label4", "QLabel", "IP List Path:", 2400, 1680, 1095, 375},
    {"iplistpathwindow", "QLineEdit", "c:\\logs\\iplist.txt", 3600, 1680, 5055, 375},
    {"indicator", "QLabel", "", 2280, 2640, 6375, 375},
    {"Label1", "QLabel", "Player Alias:", 2280, 3120, 975, 255},
    {"Label2", "QLabel", "IP Address:", 5640, 3120, 1095, 255},
    {"aliaswindow", "logutil::ListBoxView", "", 2280, 3480, 3135, 5055},
    {"ipwindow", "logutil::ListBoxView", "", 5640, 3480, 3015, 5055},
};

// Reads the text through the widget's base type, so one branch serves push buttons and radio
// buttons alike. The last line takes whatever is left to be a list box, so a new kind of control
// in the table needs a branch of its own before it.
QString shown(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    return qobject_cast<const ListBoxView*>(widget)->toPlainText();
}

using LayoutTest = WindowTest;

TEST_F(LayoutTest, EveryControlHasItsNameKindCaptionAndPlaceInPixelsOfFifteenTwips) {
    // Checked first, because the loop walks the table alone and would pass over a control that the
    // layout has and the table lacks.
    ASSERT_EQ(layout.size(), controls.size());
    for (const Control& placed : controls) {
        SCOPED_TRACE(placed.name);
        const QWidget* widget = control(placed.name);
        // A subclass of the named kind passes too.
        EXPECT_TRUE(widget->inherits(placed.kind)) << widget->metaObject()->className();
        // The geometry below is relative to the parent, so it is a place in the client area only
        // for a direct child of the window.
        EXPECT_EQ(widget->parentWidget(), &window);
        // Each measure in the table is a multiple of 15, so the division loses nothing: 120, 960,
        // 1935, 495 becomes a button of 129 by 33 pixels at 8, 64.
        EXPECT_EQ(widget->geometry(), QRect(placed.left / 15, placed.top / 15, placed.width / 15,
                                            placed.height / 15));
        EXPECT_EQ(shown(widget), QString::fromLatin1(placed.caption));
        // Qt reports a child as visible only while its window is shown too, so this needs a window
        // that is already on screen.
        EXPECT_TRUE(widget->isVisible());
    }
}

TEST_F(LayoutTest, NoTwoControlsOverlap) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // Starting after i compares each pair once and no control with itself: 253 pairs for the
        // 23 controls. Rectangles that merely touch do not count as intersecting.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(control(controls[i].name)
                             ->geometry()
                             .intersects(control(controls[j].name)->geometry()))
                << controls[i].name << " and " << controls[j].name;
        }
    }
}

TEST_F(LayoutTest, WindowHasItsCaptionAFixedClientAreaAndNoMinimizeOrMaximizeButton) {
    EXPECT_EQ(window.windowTitle(), "Talvo Server Log Utility");
    EXPECT_TRUE(window.isWindow());
    // A client area of 8925 by 8790 twips.
    EXPECT_EQ(window.size(), QSize(8925 / 15, 8790 / 15));
    // Equal minimum and maximum sizes are what keep the user from resizing the window, here at 595
    // by 586 pixels.
    EXPECT_EQ(window.minimumSize(), window.size());
    EXPECT_EQ(window.maximumSize(), window.size());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
}

TEST_F(LayoutTest, StartsWithOnlyTheLoadsResetAndExitEnabledAndOption1Selected) {
    // The five disabled buttons work on a log or a list, and neither is loaded yet.
    const std::vector<std::pair<const char*, bool>> buttons = {
        {"logopenbutton", true},  {"listopenbutton", true}, {"displaylogval", false},
        {"Combinebutton", false}, {"writebutton", false},   {"displaylist", false},
        {"searchbutton", false},  {"resetbutton", true},    {"exitbutton", true}};
    for (const auto& [name, enabled] : buttons) {
        EXPECT_EQ(control<QPushButton>(name)->isEnabled(), enabled) << name;
    }
    EXPECT_TRUE(control<QRadioButton>("Option1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("Option2")->isChecked());
    // The window's own answer is checked beside the radio buttons' state, so the two cannot drift
    // apart unnoticed.
    EXPECT_TRUE(window.isselected(OptionButton::Option1));
    EXPECT_FALSE(window.isselected(OptionButton::Option2));
    EXPECT_EQ(state(window).logfilepath, "c:\\logs\\");
    EXPECT_EQ(state(window).iplistpath, "c:\\logs\\iplist.txt");
    EXPECT_EQ(state(window).loggedcount, 0);
    EXPECT_EQ(state(window).listcount, 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(LayoutTest, FocusMovesThroughTheControlsInTheirTabOrderAndStartsOnExit) {
    const std::vector<QString> order = {
        "exitbutton",     "logopenbutton", "writebutton",       "aliaswindow",      "ipwindow",
        "listopenbutton", "searchbutton",  "logfilepathwindow", "iplistpathwindow", "displaylist",
        "displaylogval",  "resetbutton",   "Combinebutton",     "Option1",          "Option2"};
    std::vector<QString> chain;
    QWidget* widget = control("exitbutton");
    // The focus chain is a ring, so the walk ends when it is back at its first widget; testing
    // after the step lets that widget be recorded first. The bound on the size stops the walk at
    // one name too many, and the comparison then fails instead of the loop going on.
    do {
        // The chain also holds widgets that Tab passes over, such as the labels, and these are
        // left out.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            chain.push_back(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != control("exitbutton") && chain.size() <= order.size());
    EXPECT_EQ(chain, order);

    for (const char* name :
         {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "indicator", "Image1"}) {
        EXPECT_EQ(control(name)->focusPolicy(), Qt::NoFocus) << name;
    }
    // Qt has a focus widget only while one of its windows is active, so the window must be active
    // before the focus is read.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), control("exitbutton"));
}

TEST_F(LayoutTest, IndicatorIsBoldTwelvePointCentredTextOnTheWorkspaceGrey) {
    const auto* indicator = control<QLabel>("indicator");
    EXPECT_EQ(indicator->font().family(), "MS Sans Serif");
    EXPECT_EQ(indicator->font().pointSize(), 12);
    EXPECT_TRUE(indicator->font().bold());
    // The mask leaves the vertical alignment out of the comparison.
    EXPECT_EQ(indicator->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // A label paints its background role only with this switched on; without it the window's
    // colour would show through.
    EXPECT_TRUE(indicator->autoFillBackground());
    EXPECT_EQ(indicator->backgroundRole(), QPalette::Dark);
    // With equal colours the band would be there but could not be seen.
    EXPECT_NE(indicator->palette().color(QPalette::Dark), window.palette().color(QPalette::Window));
    EXPECT_EQ(control<QLabel>("Label1")->font(), window.font());
}

TEST_F(LayoutTest, OptionButtonsShowTheirMarkAloneWithTheCaptionOutsideTheirWidth) {
    for (const char* name : {"Option1", "Option2"}) {
        SCOPED_TRACE(name);
        auto* option = control<QRadioButton>(name);
        // The style's own rectangles for the mark and the text are compared with the button's
        // width of 17 pixels. The mark must fit inside it and the caption must start beyond it, so
        // that Option1 and Option2 are not readable beside the labels that name the choices.
        const auto [mark, caption] = optionparts(option);
        EXPECT_TRUE(option->rect().contains(mark));
        EXPECT_GE(caption.left(), option->width());
    }
}

TEST_F(LayoutTest, ListBoxesAreReadOnlyInTheWindowFontAndAlwaysShowAVerticalScrollBar) {
    for (const char* name : {"aliaswindow", "ipwindow"}) {
        SCOPED_TRACE(name);
        const auto* list = control<ListBoxView>(name);
        EXPECT_TRUE(list->isReadOnly());
        // The same fact read by name through Qt's property system, which needs the property to be
        // declared and not just the getter.
        EXPECT_TRUE(list->property("readOnly").toBool());
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(list->font(), window.font());
        // Strong focus means that both Tab and a click give the box the focus.
        EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
    }
}

TEST_F(LayoutTest, BannerIsShownAtItsOwnSizeAndTheIconIsThirtyTwoPixelsSquare) {
    const auto* image = control<QLabel>("Image1");
    const QPixmap banner = image->pixmap();
    // A null pixmap has no size worth comparing, so the test stops here with the likely reason.
    ASSERT_FALSE(banner.isNull()) << "the banner did not load: is Qt's JPEG plugin missing?";
    EXPECT_EQ(banner.size(), QSize(282, 54));
    // The label is exactly as large as the picture, 4230 by 810 twips being 282 by 54 pixels, so
    // nothing is cut or left blank.
    EXPECT_EQ(image->size(), banner.size());
    const QIcon icon = window.windowIcon();
    ASSERT_FALSE(icon.isNull());
    // One size alone in the list shows that the icon holds no further sizes.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
}

}  // namespace
}  // namespace logutil::testing
