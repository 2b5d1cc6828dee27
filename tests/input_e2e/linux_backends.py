"""What the end-to-end tests of the Linux backends share: the evdev codes
those backends send for the host's key and button names, one run of the
program, and checks. Importers put tests/support on the path first."""
import time

import launch

# The 73 key names and the evdev code of the physical key each names.
KEYS = {
    "a": 30, "s": 31, "d": 32, "f": 33, "h": 35, "g": 34, "z": 44, "x": 45,
    "c": 46, "v": 47, "b": 48, "q": 16, "w": 17, "e": 18, "r": 19, "y": 21,
    "t": 20, "1": 2, "2": 3, "3": 4, "4": 5, "6": 7, "5": 6, "=": 13,
    "9": 10, "7": 8, "-": 12, "8": 9, "0": 11, "]": 27, "o": 24, "u": 22,
    "[": 26, "i": 23, "p": 25, "l": 38, "j": 36, "'": 40, "k": 37, ";": 39,
    "\\": 43, ",": 51, "/": 53, "n": 49, "m": 50, ".": 52, "`": 41, "Enter": 28,
    "Tab": 15, "Space": 57, "Backspace": 14, "Escape": 1, "Delete": 111, "Home": 102,
    "End": 107, "PageUp": 104, "PageDown": 109, "Left": 105, "Right": 106, "Down": 108,
    "Up": 103, "F1": 59, "F2": 60, "F3": 61, "F4": 62, "F5": 63, "F6": 64, "F7": 65,
    "F8": 66, "F9": 67, "F10": 68, "F11": 87, "F12": 88,
}
CONTROL = 29
BUTTONS = {"left": 272, "right": 273, "middle": 274}


def wait_until(check, timeout=10.0, step=0.02):
    """The first true result of `check`, or its last result after `timeout`."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        result = check()
        if result:
            return result
        time.sleep(step)
    return check()


def run_injector(injector, env, data, timeout=30):
    """Runs tuvane-input with `data` on its standard input to its end, as the
    host does; (exit status, standard output, standard error)."""
    child = launch.Child([injector], env=env)
    try:
        child.feed(data)
        status = child.wait(timeout)
        return status, child.output(), child.stderr
    finally:
        child.close()


def assert_silent_and_quick_without_service(case, injector, env):
    """With the bus there but not the backend's service, then with no bus at
    all, tuvane-input probes without a word and drops its commands."""
    for address in (env["DBUS_SESSION_BUS_ADDRESS"], "unix:path=/nonexistent/bus"):
        env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)
        env.pop("DISPLAY", None)
        started = time.monotonic()
        case.assertEqual(run_injector(injector, env, b'{"t":"mouseMove"}\n'), (0, b"", b""))
        case.assertLess(time.monotonic() - started, 2)
