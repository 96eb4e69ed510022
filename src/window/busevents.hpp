#pragma once

class QObject;

namespace logutil {

// Tells screen readers on the Linux accessibility bus that the selection inside the object
// changed. Qt's bridge to the bus drops the event Qt raises for this, so it goes out here, on
// the bridge's own connection and under the path the bridge gives the object; where there is no
// such connection nothing is sent.
void tellselectionchanged(QObject* object);

// Tells screen readers on the bus that the object's description changed, with the new text. Qt's
// bridge sends this change with the object where the text belongs, so a reader that speaks the
// new text has nothing to speak; it goes out here instead, in the same way as the selection's.
void telldescriptionchanged(QObject* object);

// Offers screen readers the selection of each list box as the bus's Selection interface, which
// Qt's bridge does not serve: how many rows are selected, which, and selecting or clearing rows.
// The bridge's handler of the objects' paths is wrapped by one that answers that interface for a
// list box and hands every other call to the bridge. Called once; it wraps the bridge at once if
// it is on the bus, and again each time the bridge comes on.
void serveselection();

}  // namespace logutil
