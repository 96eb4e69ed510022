/*
 * Tells accessibility clients of a changed selection by composing the bus signal by hand and
 * sending it, with no reply awaited.
 */
#include "window/selectionevent.hpp"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace logutil {

void tellselectionchanged(QObject* object) {
    if (!QAccessible::isActive()) {
        return;
    }
    // Looks up a connection already open under this name and opens none, so isConnected() is false
    // where there isn't one.
    const QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    if (!bus.isConnected() || accessible == nullptr) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/a11y/atspi/accessible/") +
            QString::number(QAccessible::uniqueId(accessible)),
        QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("SelectionChanged"));
    signal << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    bus.send(signal);
}

}  // namespace logutil
