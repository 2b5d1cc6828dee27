#!/usr/bin/python3
"""A Qt 5 text receiver: one window filled by a plain-text edit that has the
keyboard focus. It records the name of every key it is pressed with (Qt's
own `Qt.Key_*` name, "+Keypad" when Qt reads the key as the keypad's) and
answers commands on standard input, one per line, with one JSON line on
standard output:

    report   {"value": TEXT, "keys": [NAME, ...], "focused": BOOL}
    clear    empties the text and the key log, then reports

Run by Debian's python3 (python3-pyqt5); QT_QPA_PLATFORM chooses xcb or
wayland (qtwayland5).
"""
import json
import sys

from PyQt5.QtCore import QEvent, QObject, QSocketNotifier, Qt
from PyQt5.QtWidgets import QApplication, QPlainTextEdit

KEY_NAMES = {getattr(Qt, name): name for name in dir(Qt) if name.startswith("Key_")}


class KeyLog(QObject):
    def __init__(self):
        super().__init__()
        self.keys = []

    def eventFilter(self, _watched, event):
        if event.type() == QEvent.KeyPress:
            name = KEY_NAMES.get(event.key(), f"0x{event.key():x}")
            if event.modifiers() & Qt.KeypadModifier:
                name += "+Keypad"
            self.keys.append(name)
        return False


class Receiver:
    def __init__(self):
        self.edit = QPlainTextEdit()
        self.edit.setWindowTitle("tuvane qt receiver")
        self.edit.setGeometry(0, 0, 1280, 800)
        self.log = KeyLog()
        self.edit.installEventFilter(self.log)
        self.edit.show()
        # Without a window manager (a bare X server) nobody activates the
        # window; ask for it ourselves. A compositor may ignore this.
        self.edit.activateWindow()
        self.edit.setFocus()
        self.notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
        self.notifier.activated.connect(self.on_command)

    def on_command(self, _fd):
        line = sys.stdin.readline()
        if not line:
            QApplication.quit()
            return
        if line.strip() == "clear":
            self.edit.setPlainText("")
            self.log.keys = []
        # The window's own focus: whether the window has the keyboard only
        # typing shows (a Wayland seat without a keyboard activates nobody).
        focused = self.edit.isVisible() and self.edit.focusWidget() is self.edit
        print(json.dumps({"value": self.edit.toPlainText(), "keys": self.log.keys,
                          "focused": focused}), flush=True)


if __name__ == "__main__":
    application = QApplication(sys.argv[:1])
    receiver = Receiver()
    sys.exit(application.exec_())
