"""Reads the program's window as a screen reader does, through pyatspi, for the window tests.

It listens for the events a screen reader listens for from its start, prints {"ready": true}
once the accessibility bus answers, and then answers one request a line, each a JSON object,
with one JSON object a line. Every wait is bounded by the request's timeout.
"""

import json
import os
import select
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

EVENTS = [
    "object:state-changed",
    "object:text-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:selection-changed",
    "object:children-changed",
    "focus:",
]

events = []
application = None


def safe(call, default=None):
    try:
        return call()
    except Exception:  # a defunct object answers nothing; the test sees the default
        return default


def rolename(node):
    return safe(lambda: node.getRole().value_nick, "")


def heard(event):
    source = event.source
    data = event.any_data
    events.append({
        "type": event.type,
        "name": safe(lambda: source.name, ""),
        "role": rolename(source),
        "detail1": event.detail1,
        "detail2": event.detail2,
        "data": data if isinstance(data, str) else "",
    })


def pump(seconds, until=lambda: False):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while not until() and time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.005)
    return until()


def find(request):
    global application
    pid = request["pid"]

    def found():
        global application
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and safe(app.get_process_id) == pid and safe(lambda: app.childCount, 0):
                application = app
                return True
        return False

    if not pump(request.get("timeout", 10), found):
        return {"error": "the program (process %d) did not appear on the accessibility bus" % pid}
    return {"ok": True}


def frame():
    # Each test opens a window of its own; what was read of the last one is of no use.
    application.clearCache()
    for window in application:
        if rolename(window) in ("frame", "filler", "window") and safe(lambda: window.childCount, 0):
            return window
    return application[0]


def describe(node, path, parent):
    relations = {}
    for relation in safe(node.getRelationSet, []):
        kind = relation.getRelationType().value_nick
        relations[kind] = [safe(lambda: relation.getTarget(i).name, "")
                           for i in range(relation.getNTargets())]
    extents = safe(lambda: node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    entry = {
        "path": path,
        "parent": parent,
        "name": safe(lambda: node.name, ""),
        "description": safe(lambda: node.description, ""),
        "role": rolename(node),
        "children": safe(lambda: node.childCount, 0),
        "interfaces": safe(lambda: pyatspi.listInterfaces(node), []),
        "states": [state.value_nick for state in safe(lambda: node.getState().getStates(), [])],
        "relations": relations,
        "extents": [extents.x, extents.y, extents.width, extents.height] if extents else [],
        "actions": [],
    }
    if "Text" in entry["interfaces"]:
        entry["text"] = safe(lambda: node.queryText().getText(0, -1), "")
    if "Action" in entry["interfaces"]:
        action = node.queryAction()
        entry["actions"] = [safe(lambda: action.getName(i), "") for i in range(action.nActions)]
    if "Table" in entry["interfaces"]:
        table = node.queryTable()
        entry["rows"] = safe(lambda: table.nRows, -1)
    return entry


def tree(request):
    nodes = []

    def walk(node, path, parent):
        entry = describe(node, path, parent)
        nodes.append(entry)
        # The rows of a long table, as a list box may hold, are read one by one where a test asks
        # for them.
        if entry["role"] != "table" or entry["children"] <= 200:
            for i in range(entry["children"]):
                child = safe(lambda: node.getChildAtIndex(i))
                if child is not None:
                    walk(child, path + [i], path)

    walk(frame(), [], None)
    return {"nodes": nodes}


def node(path):
    found = frame()
    for i in path:
        found = found.getChildAtIndex(i)
    return found


def row(request):
    child = node(request["path"]).getChildAtIndex(request["row"])
    return describe(child, request["path"] + [request["row"]], request["path"])


def table(request):
    grid = node(request["path"]).queryTable()
    answer = {}
    if "select" in request:
        answer["done"] = grid.addRowSelection(request["select"])
    if "clear" in request:
        answer["done"] = grid.removeRowSelection(request["clear"])
    answer["selected"] = list(grid.getSelectedRows())
    answer["count"] = grid.nSelectedRows
    return answer


def selection(request):
    """The box's selection as its Selection interface gives it, after the change the request asks
    for: select, deselect or deselect-selected (an index), all or clear (true)."""
    box = node(request["path"])
    chosen = box.querySelection()
    answer = {}
    for key, call in (("select", chosen.selectChild), ("deselect", chosen.deselectChild),
                      ("deselect-selected", chosen.deselectSelectedChild)):
        if key in request:
            answer["done"] = call(request[key])
    if request.get("all"):
        answer["done"] = chosen.selectAll()
    if request.get("clear"):
        answer["done"] = chosen.clearSelection()
    answer["count"] = chosen.nSelectedChildren
    answer["rows"] = [safe(lambda: chosen.getSelectedChild(i).name, None)
                      for i in range(answer["count"] + 1)]
    answer["flags"] = [chosen.isChildSelected(i) for i in range(box.childCount)]
    return answer


def runs(request):
    """The run of text attributes at each offset of the node's text, as [start, end]."""
    text = node(request["path"]).queryText()
    found = []
    for offset in range(text.characterCount):
        _, start, end = text.getAttributes(offset)
        found.append([start, end])
    return {"text": text.getText(0, -1), "runs": found}


def act(request):
    action = node(request["path"]).queryAction()
    for i in range(action.nActions):
        if action.getName(i) == request["action"]:
            return {"done": action.doAction(i)}
    return {"error": "no action named " + request["action"]}


def matches(event, want):
    return all(event.get(key) == value for key, value in want.items()
               if key not in ("type", "count")) \
        and event["type"].startswith(want.get("type", ""))


def listen(request):
    """The events heard so far, after waiting for those the request names to come: each want
    is met by count events (one unless told) that have its values, and a type that starts
    with its type."""
    wants = request.get("until", [])
    met = pump(request.get("timeout", 5),
               lambda: all(sum(matches(event, want) for event in events) >= want.get("count", 1)
                           for want in wants))
    # What comes with the last awaited event arrives with it or just after.
    pump(request.get("settle", 0.05))
    heardnow = list(events)
    events.clear()
    return {"met": met, "events": heardnow}


ANSWERS = {"find": find, "tree": tree, "row": row, "table": table, "selection": selection,
           "runs": runs, "act": act, "events": listen}


def busaddress():
    """The accessibility bus's address from the session bus, which starts it on demand; the error
    of the session bus where it cannot."""
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0], ""
    except Exception as error:  # the tests are skipped with the reason
        return "", str(error)


def main():
    address, why = busaddress()
    if not address:
        print(json.dumps({"ready": False, "why": why}), flush=True)
        return
    for kind in EVENTS:
        pyatspi.Registry.registerEventListener(heard, kind)
    safe(lambda: pyatspi.Registry.getDesktop(0).childCount)
    print(json.dumps({"ready": True}), flush=True)
    pending = b""
    while True:
        pump(0.01)
        readable, _, _ = select.select([sys.stdin], [], [], 0.01)
        if not readable:
            continue
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            return
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            request = json.loads(line)
            try:
                answer = ANSWERS[request["do"]](request)
            except Exception as error:  # the test reports what went wrong with the request
                answer = {"error": "%s: %s" % (type(error).__name__, error)}
            print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
