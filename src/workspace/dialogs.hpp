#pragma once

#include <string>

namespace logutil {

// The two modal dialogs the commands use. The window answers them with real message and input
// boxes; tests answer them from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with the text and an OK button alone; returns once it is dismissed.
    virtual void showmessage(const std::string& text) = 0;

    // A modal input box with the prompt, the caption title, an empty field, OK and Cancel.
    // Returns the text typed, or the empty text on Cancel.
    virtual std::string asktext(const std::string& prompt, const std::string& title) = 0;
};

}  // namespace logutil
