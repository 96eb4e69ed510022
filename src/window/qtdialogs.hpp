#pragma once

#include <string>

#include "workspace/dialogs.hpp"

class QWidget;

namespace logutil {

inline constexpr const char* programcaption = "Talvo Server Log Utility";

// The commands' dialogs as application-modal Qt message and input boxes, centred on the window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* window);

    void showmessage(const std::string& text) override;
    std::string asktext(const std::string& prompt, const std::string& title) override;

private:
    QWidget* window_;
};

}  // namespace logutil
