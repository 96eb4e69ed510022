#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace logutil::testing {

// A session bus of the tests' own, with the accessibility bus that it starts on demand, and the
// probe that reads the window through it as a screen reader does. Nothing of the user's session
// is touched: the buses live in a temporary folder and end with this object.
class AccessibilityBus {
public:
    // Starts the bus and the probe; why() says what failed, if anything did.
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const std::string& why() const { return why_; }

    // Sends the request to the probe and returns its answer, while the window goes on answering
    // the probe's questions; an answer that does not come within the time is an error.
    QJsonObject ask(const QJsonObject& request, int milliseconds = 30000);

private:
    bool startbus();
    bool startprobe();

    QTemporaryDir runtime_;
    QProcess bus_;
    QProcess probe_;
    std::string why_;
};

// The tests' bus, or null where main found that it cannot start.
AccessibilityBus* accessibility();
// Why the tests cannot run here, or empty.
extern std::string noaccessibility;

// What the probe answers of the window: each node of its tree, one a JSON object.
inline QJsonArray nodes(const QJsonObject& answer) {
    return answer.value("nodes").toArray();
}

}  // namespace logutil::testing
