/*
 * Adds the AT-SPI Selection interface for list boxes to Qt's accessibility bridge, and sends
 * object events about them on the same bus. Once accessibility is active and the bridge is on the
 * bus, a server takes over its object path and keeps a pointer to it. A call arriving there is
 * matched to a list box by the number in its path; what the box can answer is answered at once,
 * and the rest goes on to the bridge. The events bypass the server: they go out as signals on the
 * bridge's connection, and are dropped while accessibility is off.
 */
#include "window/busevents.hpp"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <optional>

#include "window/listboxaccessible.hpp"

namespace logutil {

namespace {

// Names a connection opened elsewhere: constructing a QDBusConnection from it opens nothing, so
// users of it check isConnected first.
const QString busname = QStringLiteral("a11y");
// Where the bridge answers for every object, each at this path, a slash and its number.
const QString objects = QStringLiteral("/org/a11y/atspi/accessible");
const QString nullpath = QStringLiteral("/org/a11y/atspi/null");
const QString selectioninterface = QStringLiteral("org.a11y.atspi.Selection");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The reverse of boxat: an object numbered 42 gets the path /org/a11y/atspi/accessible/42. The
// object must not be null.
QString pathof(QAccessibleInterface* accessible) {
    return objects + QLatin1Char('/') + QString::number(QAccessible::uniqueId(accessible));
}

// An object as the bus names it: the program's bus name and the object's path.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

// The structure marks make the pair one value of D-Bus type (so), as the introspection text
// declares for GetSelectedChild; without them it would be two separate values.
QDBusArgument& operator<<(QDBusArgument& out, const Reference& reference) {
    out.beginStructure();
    out << reference.service << reference.path;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Reference& reference) {
    in.beginStructure();
    in >> reference.service >> reference.path;
    in.endStructure();
    return in;
}

}  // namespace
}  // namespace logutil

// The macro has to stand outside every namespace and ahead of the first QVariant::fromValue of a
// Reference, which is why the namespaces close above and open again below.
Q_DECLARE_METATYPE(logutil::Reference)

namespace logutil {

namespace {

// A fragment with no node element around it, since introspect appends it to the bridge's text. The
// types here must agree with what selection returns: i for the count, (so) for a child, b for the
// rest.
const char* const selectionxml = R"xml(  <interface name="org.a11y.atspi.Selection">
    <property name="NSelectedChildren" type="i" access="read"/>
    <method name="GetSelectedChild">
      <arg direction="in" name="selectedChildIndex" type="i"/>
      <arg direction="out" type="(so)"/>
    </method>
    <method name="SelectChild">
      <arg direction="in" name="childIndex" type="i"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="DeselectSelectedChild">
      <arg direction="in" name="selectedChildIndex" type="i"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="IsChildSelected">
      <arg direction="in" name="childIndex" type="i"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="SelectAll">
      <arg direction="out" type="b"/>
    </method>
    <method name="ClearSelection">
      <arg direction="out" type="b"/>
    </method>
    <method name="DeselectChild">
      <arg direction="in" name="childIndex" type="i"/>
      <arg direction="out" type="b"/>
    </method>
  </interface>
)xml";

// Answers the Selection interface of the list boxes, and their list of interfaces with it; hands
// every other call to the bridge it wraps.
class SelectionServer : public QDBusVirtualObject {
public:
    // The bridge becomes the server's parent, so the server is deleted with it at the latest.
    explicit SelectionServer(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

    QDBusVirtualObject* bridge() const { return bridge_; }

    QString introspect(const QString& path) const override {
        QString text = bridge_.isNull() ? QString() : bridge_->introspect(path);
        if (boxat(path) != nullptr) {
            text += QLatin1String(selectionxml);
        }
        return text;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        ListBoxAccessible* box = boxat(message.path());
        if (box != nullptr) {
            // An answer of false is still an answer: a refused SelectChild gives an optional
            // holding false and is replied to here. Only an empty optional lets the call through
            // to the bridge, so no call gets two replies.
            std::optional<QVariant> answer = selection(*box, message, connection);
            if (answer) {
                connection.send(message.createReply(*answer));
                return true;
            }
        }
        return !bridge_.isNull() && bridge_->handleMessage(message, connection);
    }

private:
    static ListBoxAccessible* boxat(const QString& path) {
        if (!path.startsWith(objects + QLatin1Char('/'))) {
            return nullptr;
        }
        // What follows the slash must be a whole unsigned number: 42 passes, while a path ending
        // in a word such as root fails and is left to the bridge.
        bool number = false;
        const auto id = static_cast<QAccessible::Id>(path.mid(objects.size() + 1).toUInt(&number));
        if (!number) {
            return nullptr;
        }
        // The number comes from the caller, so it may match no object, an object no longer valid
        // or one of another kind; each of these gives null.
        QAccessibleInterface* accessible = QAccessible::accessibleInterface(id);
        return accessible != nullptr && accessible->isValid()
                   ? dynamic_cast<ListBoxAccessible*>(accessible)
                   : nullptr;
    }

    // The interfaces the bridge names for a widget with the box's parts, and the selection.
    static QStringList interfaces(ListBoxAccessible& box) {
        // This list replaces the bridge's reply instead of adding to it, so an interface left out
        // here is hidden from clients.
        QStringList names{QStringLiteral("org.a11y.atspi.Accessible"),
                          QStringLiteral("org.a11y.atspi.Component")};
        if (box.actionInterface() != nullptr) {
            names << QStringLiteral("org.a11y.atspi.Action");
        }
        names << QStringLiteral("org.a11y.atspi.Table") << selectioninterface;
        return names;
    }

    // The answer to a call of the selection, or to the box's list of interfaces; none for any
    // other call, which the bridge answers.
    static std::optional<QVariant> selection(ListBoxAccessible& box, const QDBusMessage& message,
                                             const QDBusConnection& connection) {
        const QString member = message.member();
        const QList<QVariant> in = message.arguments();
        if (message.interface() == QLatin1String("org.a11y.atspi.Accessible") &&
            member == QLatin1String("GetInterfaces")) {
            return QVariant(interfaces(box));
        }
        // Property calls name the interface they want in their first argument; those for any other
        // interface belong to the bridge.
        if (message.interface() == properties) {
            if (in.isEmpty() || in.first().toString() != selectioninterface) {
                return std::nullopt;
            }
            const QVariant count(box.selectedRowCount());
            if (member == QLatin1String("Get") && in.size() == 2 &&
                in.at(1).toString() == QLatin1String("NSelectedChildren")) {
                // Get must reply with a variant, hence the wrapping; a bare count would go out as
                // a plain integer. In the map for GetAll, QtDBus wraps the values itself.
                return QVariant::fromValue(QDBusVariant(count));
            }
            if (member == QLatin1String("GetAll")) {
                return QVariant(QVariantMap{{QStringLiteral("NSelectedChildren"), count}});
            }
            return std::nullopt;
        }
        if (message.interface() != selectioninterface) {
            return std::nullopt;
        }
        // Without an argument the index is -1, which is no child. SelectAll and ClearSelection
        // take none and ignore it.
        const int index = in.isEmpty() ? -1 : in.first().toInt();
        if (member == QLatin1String("GetSelectedChild")) {
            // The index here counts selected rows, not children. When there is no such row the
            // reply carries the null path, as pathof needs an object.
            QAccessibleInterface* row = box.selectedrow(index);
            const Reference reference{connection.baseService(),
                                      QDBusObjectPath(row == nullptr ? nullpath : pathof(row))};
            return QVariant::fromValue(reference);
        }
        if (member == QLatin1String("SelectChild")) {
            return QVariant(box.selectRow(index));
        }
        if (member == QLatin1String("DeselectChild")) {
            return QVariant(box.unselectRow(index));
        }
        if (member == QLatin1String("DeselectSelectedChild")) {
            QAccessibleInterface* row = box.selectedrow(index);
            // Turns a place among the selected rows into a child index first: with only child 5
            // selected, index 0 means child 5, which DeselectChild would be given as 5.
            return QVariant(row != nullptr && box.unselectRow(box.indexOfChild(row)));
        }
        if (member == QLatin1String("IsChildSelected")) {
            return QVariant(index >= 0 && box.isRowSelected(index));
        }
        if (member == QLatin1String("SelectAll")) {
            return QVariant(box.selectall());
        }
        if (member == QLatin1String("ClearSelection")) {
            return QVariant(box.clearselection());
        }
        return std::nullopt;
    }

    // Turns null by itself when the bridge is destroyed, so introspect and handleMessage test it
    // before each use.
    QPointer<QDBusVirtualObject> bridge_;
};

// Puts the server in the bridge's place, where the bridge is on the bus and not yet wrapped.
void wrapbridge() {
    QDBusConnection bus(busname);
    if (!QAccessible::isActive() || !bus.isConnected()) {
        return;
    }
    auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(objects));
    // The second test makes repeated calls harmless: a server already in place is not wrapped in
    // another.
    if (bridge == nullptr || dynamic_cast<SelectionServer*>(bridge) != nullptr) {
        return;
    }
    qDBusRegisterMetaType<Reference>();
    auto* server = new SelectionServer(bridge);
    // The path must be freed first, because registering on an occupied one fails. SubPath brings
    // calls for the paths below it to the server too. If the server cannot be registered, the
    // bridge goes back in its place.
    bus.unregisterObject(objects);
    if (!bus.registerVirtualObject(objects, server, QDBusConnection::SubPath)) {
        bus.registerVirtualObject(objects, bridge, QDBusConnection::SubPath);
        delete server;
    }
}

// The bridge comes on the bus just after it turns accessibility on, in the same turn of the
// event loop; the wrapping waits for the end of that turn.
class BridgeWatch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) {
            QTimer::singleShot(0, &wrapbridge);
        }
    }
};

}  // namespace

namespace {

// Sends the event of the bus's object events named member, with its detail and its data.
void sendobjectevent(QObject* object, const QString& member, const QString& detail,
                     const QVariant& data) {
    // Tested before the query below, which may create an accessible object that nobody would use.
    if (!QAccessible::isActive()) {
        return;
    }
    const QDBusConnection bus(busname);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    if (!bus.isConnected() || accessible == nullptr) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        pathof(accessible), QStringLiteral("org.a11y.atspi.Event.Object"), member);
    // The arguments follow the AT-SPI event layout: detail, two integers, a variant and a map of
    // properties. Wrapping the data keeps the fourth a variant whatever type it holds.
    signal << detail << 0 << 0 << QVariant::fromValue(QDBusVariant(data)) << QVariantMap();
    bus.send(signal);
}

}  // namespace

// Tells listeners that the selection changed but not which row; they learn that through the
// Selection interface.
void tellselectionchanged(QObject* object) {
    sendobjectevent(object, QStringLiteral("SelectionChanged"), QString(), 0);
}

// The event carries the description as it reads at this moment, so call this after the change.
void telldescriptionchanged(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    if (accessible != nullptr) {
        sendobjectevent(object, QStringLiteral("PropertyChange"),
                        QStringLiteral("accessible-description"),
                        accessible->text(QAccessible::Description));
    }
}

void serveselection() {
    // Static because Qt keeps the pointer to the observer after this function returns.
    static BridgeWatch watch;
    QAccessible::installActivationObserver(&watch);
    // Covers accessibility that was already on, for which the observer gets no call; otherwise
    // this returns without doing anything.
    wrapbridge();
}

}  // namespace logutil
