#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace logutil::testing {

// Answers the application's modal dialogs as they open, from a timer, since a dialog's exec()
// holds the test until the dialog closes. Gives up after a bound and closes whatever is open,
// so a test that goes wrong fails instead of hanging.
class ModalAnswerer {
public:
    // The answer looks at the open dialog and closes it.
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        since_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }

    int answered = 0;
    bool gaveup = false;

private:
    void poll() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (since_.elapsed() > 5000) {
            gaveup = true;
            if (dialog != nullptr) {
                dialog->close();
            }
            return;
        }
        if (dialog != nullptr && dialog->isVisible()) {
            ++answered;
            answer_(dialog);
        }
    }

    std::function<void(QWidget*)> answer_;
    QElapsedTimer since_;
    QTimer timer_;
};

}  // namespace logutil::testing
