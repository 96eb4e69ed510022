#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "support/fakes.hpp"
#include "support/window.hpp"
#include "window/main.hpp"

namespace logutil::testing {

// The control of the window by its name and kind; a missing control fails the test by name.
template <typename Kind = QWidget>
Kind* control(const QWidget& window, const char* name) {
    auto* found = window.findChild<Kind*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("the window has no control named ") + name +
                                 " of kind " + Kind::staticMetaObject.className());
    }
    return found;
}

// Where the style draws an option button's round mark and its caption, inside the button.
struct OptionParts {
    QRect mark;
    QRect caption;
};
inline OptionParts optionparts(const QRadioButton* option) {
    QStyleOptionButton style;
    style.initFrom(option);
    style.text = option->text();
    const QStyle* drawing = option->style();
    return {drawing->subElementRect(QStyle::SE_RadioButtonIndicator, &style, option),
            drawing->subElementRect(QStyle::SE_RadioButtonContents, &style, option)};
}

// The program's window with the recording dialogs, shown on the offscreen screen.
class WindowTest : public ::testing::Test {
protected:
    FakeDialogs dialogs;
    // Over-Write waits a moment for a list another program holds, not the seconds a user gets.
    Main window{dialogs, std::chrono::milliseconds(200)};

    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <typename Kind = QWidget>
    Kind* control(const char* name) const {
        return testing::control<Kind>(window, name);
    }

    void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }

    // Replaces the text of a path box by typing over all of it.
    void typepath(const char* box, const std::string& path) {
        auto* edit = control<QLineEdit>(box);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromStdString(path));
        ASSERT_EQ(edit->text().toStdString(), path);
    }
};

}  // namespace logutil::testing
