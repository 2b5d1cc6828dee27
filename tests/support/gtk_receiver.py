#!/usr/bin/python3
"""A GTK 3 text receiver: one window filled by a multi-line text view that
has the keyboard focus. It records the name of every key it is pressed with
(the keysym GTK reads, `Gdk.keyval_name`) and answers commands on standard
input, one per line, with one JSON line on standard output:

    report   {"value": TEXT, "keys": [NAME, ...], "focused": BOOL}
    clear    empties the text and the key log, then reports

Run by Debian's python3 (python3-gi, gir1.2-gtk-3.0); GDK_BACKEND chooses
X11 or Wayland.
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


class Receiver:
    def __init__(self):
        self.keys = []
        self.window = Gtk.Window(title="tuvane gtk receiver")
        self.window.set_default_size(1280, 800)
        self.window.move(0, 0)
        self.view = Gtk.TextView()
        self.view.connect("key-press-event", self.on_key)
        self.window.add(self.view)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.connect("map-event", self.on_map)
        self.window.show_all()
        self.view.grab_focus()
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                          GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self.on_command)

    def on_map(self, *_):
        # Without a window manager (a bare X server) nobody gives the window
        # the input focus; ask for it ourselves. A compositor ignores this.
        gdk_window = self.window.get_window()
        if gdk_window is not None:
            gdk_window.focus(Gdk.CURRENT_TIME)
        return False

    def on_key(self, _widget, event):
        self.keys.append(Gdk.keyval_name(event.keyval) or f"0x{event.keyval:x}")
        return False

    def value(self):
        buffer = self.view.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    def on_command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "clear":
            self.view.get_buffer().set_text("")
            self.keys = []
        # The window's own focus: whether the window has the keyboard only
        # typing shows (a Wayland seat without a keyboard activates nobody).
        focused = self.view.get_mapped() and self.window.get_focus() is self.view
        print(json.dumps({"value": self.value(), "keys": self.keys, "focused": focused}),
              flush=True)
        return True


if __name__ == "__main__":
    Receiver()
    Gtk.main()
