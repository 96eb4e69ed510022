#pragma once

class QObject;

namespace logutil {

// Tells screen readers on the Linux accessibility bus that the selection inside the object
// changed. Qt's bridge to the bus drops the event Qt raises for this, so it goes out here, on
// the bridge's own connection and under the path the bridge gives the object; where there is no
// such connection nothing is sent.
void tellselectionchanged(QObject* object);

}  // namespace logutil
