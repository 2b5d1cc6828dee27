#!/usr/bin/python3
"""What a screen reader sees of the desktop portal's dialogs: prints one JSON
line per showing window titled TITLE, {"active": bool, "focused": [role,
name, place] or null, "checked": [names of checked boxes]}, where place
tells apart items of the same name (their indices from the window down).

    dialog_state.py TITLE

Reads the accessibility bus of $DBUS_SESSION_BUS_ADDRESS. A process of its
own for each look: libatspi keeps the first accessibility bus it meets for
the life of the process, and every test fixture has its own.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def has(accessible, state):
    return accessible.get_state_set().contains(state)


def descendants(accessible, place=""):
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            yield child, f"{place}/{i}"
            yield from descendants(child, f"{place}/{i}")


def describe(window):
    focused = None
    checked = []
    for item, place in descendants(window):
        if has(item, Atspi.StateType.FOCUSED):
            focused = [item.get_role_name(), item.get_name(), place]
        if item.get_role_name() == "check box" and has(item, Atspi.StateType.CHECKED):
            checked.append(item.get_name())
    return {"active": has(window, Atspi.StateType.ACTIVE), "focused": focused,
            "checked": checked}


def main():
    title = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        windows = application.get_child_count() if application else 0
        for j in range(windows):
            window = application.get_child_at_index(j)
            if (window is not None and window.get_role_name() == "frame" and
                    window.get_name() == title and has(window, Atspi.StateType.SHOWING)):
                print(json.dumps(describe(window)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
