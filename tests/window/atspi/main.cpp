#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <optional>

#include "window/atspi/probe.hpp"

namespace logutil::testing {

std::string noaccessibility;

namespace {

AccessibilityBus* running = nullptr;

// Up to this long for a process to start or to answer its first line.
constexpr int startmilliseconds = 20000;

QString firstline(QProcess& process) {
    if (!process.canReadLine() && !process.waitForReadyRead(startmilliseconds)) {
        return {};
    }
    while (!process.canReadLine() && process.waitForReadyRead(startmilliseconds)) {
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// The environment of the buses and the probe: no display, so that neither the bus launcher nor
// the probe reads or writes the display's bus address, and a runtime folder of the tests' own.
QProcessEnvironment apart(const QString& runtime, const QString& address) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.insert("XDG_RUNTIME_DIR", runtime);
    if (!address.isEmpty()) {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    }
    return environment;
}

}  // namespace

AccessibilityBus* accessibility() {
    return running;
}

AccessibilityBus::AccessibilityBus() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        why_ = "no X display: DISPLAY is not set (scripts/test starts one)";
        return;
    }
    if (!runtime_.isValid()) {
        why_ = "no temporary folder for the buses";
        return;
    }
    if (startbus() && startprobe()) {
        running = this;
    }
}

AccessibilityBus::~AccessibilityBus() {
    running = nullptr;
    for (QProcess* process : {&probe_, &bus_}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
}

bool AccessibilityBus::startbus() {
    bus_.setProcessEnvironment(apart(runtime_.path(), {}));
    bus_.setProcessChannelMode(QProcess::SeparateChannels);
    bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!bus_.waitForStarted(startmilliseconds)) {
        why_ = "the accessibility tests' D-Bus session bus did not start (dbus-daemon: " +
               bus_.errorString().toStdString() + ")";
        return false;
    }
    const QString address = firstline(bus_);
    if (address.isEmpty()) {
        why_ = "dbus-daemon gave no bus address: " + bus_.readAllStandardError().toStdString();
        return false;
    }
    // The window connects to this bus, as does the accessibility bridge of Qt's X platform.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    return true;
}

bool AccessibilityBus::startprobe() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // The Debian Python first: pyatspi is a Debian package, which another Python first on the
    // path may not see.
    QString python;
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        QProcess check;
        check.start(candidate, {"-c", "import pyatspi"});
        if (check.waitForFinished(startmilliseconds) &&
            check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0) {
            python = QString::fromLatin1(candidate);
            break;
        }
    }
    if (python.isEmpty()) {
        why_ = "no Python with pyatspi (the Debian package python3-pyatspi)";
        return false;
    }
    probe_.setProcessEnvironment(apart(runtime_.path(), address));
    probe_.start(python, {QStringLiteral(LOGUTIL_ATSPIPROBE)});
    const QString ready = firstline(probe_);
    if (QJsonDocument::fromJson(ready.toUtf8()).object().value("ready").toBool()) {
        return true;
    }
    const QJsonObject answer = QJsonDocument::fromJson(ready.toUtf8()).object();
    why_ = "the accessibility bus did not start (at-spi2-core): " +
           (answer.contains("why")
                ? answer.value("why").toString().toStdString()
                : ready.toStdString() + " " + probe_.readAllStandardError().toStdString());
    return false;
}

QJsonObject AccessibilityBus::ask(const QJsonObject& request, int milliseconds) {
    if (probe_.state() != QProcess::Running) {
        return {
            {"error", "the probe has ended: " + QString::fromUtf8(probe_.readAllStandardError())}};
    }
    probe_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
    // The window answers the probe's questions from its event loop, which runs while it waits.
    // The window answers the probe's questions from its event loop, which runs while it waits.
    // The probe started before the loop did, so its answer is read here, not by a notifier.
    QElapsedTimer waited;
    waited.start();
    while (!probe_.canReadLine()) {
        if (waited.elapsed() > milliseconds || probe_.state() != QProcess::Running) {
            return {{"error",
                     "the probe gave no answer to " +
                         QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))}};
        }
        QCoreApplication::processEvents();
        probe_.waitForReadyRead(1);
    }
    return QJsonDocument::fromJson(probe_.readLine()).object();
}

}  // namespace logutil::testing

int main(int argc, char** argv) {
    // The window is read through the real accessibility stack, as a screen reader reads it: on X,
    // with buses of the tests' own. Where they cannot start, the tests are listed and skipped.
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    logutil::testing::AccessibilityBus bus;
    logutil::testing::noaccessibility = bus.why();
    if (!logutil::testing::noaccessibility.empty()) {
        return RUN_ALL_TESTS();
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt reads the window out only while a screen reader says it runs, unless told to always.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    std::optional<QApplication> app;
    app.emplace(argc, argv);
    const int result = RUN_ALL_TESTS();
    app.reset();
    return result;
}
