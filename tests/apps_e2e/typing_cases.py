"""The table of what the application suites type, with what must arrive.

A text case is typed with one "text" command; the receiver's value must then
be exactly the text, and no key may arrive as a function, navigation,
editing or modifier key but Shift (and AltGraph, a layout's third level),
with one Enter for every line feed. A named-key case is a list of commands
with the value it leaves and the special keys it must (and alone may) fire
besides the modifiers: a Wayland compositor sends a held modifier as the
keyboard's state, not as a key, so the value alone shows that Control+A
selected.
"""
import json
import random

# The special keys typing a text may fire besides one Enter per line feed.
TEXT_MODIFIERS = {"Shift", "AltGraph"}
# The modifiers a named-key case may fire besides its keys.
MODIFIERS = {"Shift", "Control", "Alt", "AltGraph", "Meta"}


def text(value):
    return {"t": "text", "text": value}


def press(key, *mods):
    """A named key pressed and released, with modifiers held around it."""
    extra = {"mods": list(mods)} if mods else {}
    return [dict({"t": "keyDown", "key": key}, **extra), dict({"t": "keyUp", "key": key}, **extra)]


def long_mixed_text(length=2048, seed=27):
    """`length` code points of words in ASCII, accented Latin, CJK, symbols,
    emoji and ASCII punctuation, with a line feed now and then (no tab: in
    a text field that is the focus key). Seeded, so every run types the same."""
    pool = ["quick", "brown", "fox", "Grüße", "niño", "Straße", "façade", "日本", "東京",
            "한국", "✓", "→", "€", "😀", "🔥", "e\u0301", "+:|^", "@#$%", "~`", "{[()]}",
            "<=>", "\"'?", "&*_-", "\\/", "!;,.", "12", "90"]
    chooser = random.Random(seed)
    out = []
    while sum(map(len, out)) < length:
        out.append(chooser.choice(pool))
        out.append("\n" if chooser.random() < 0.05 else " ")
    return "".join(out)[:length - 1] + "."


PRINTABLE_ASCII = "".join(chr(code) for code in range(0x20, 0x7F))
TEXT_CASES = [  # (name, text)
    ("ascii with shift", PRINTABLE_ASCII + " Quick: +|^~ {A} <Z> @#$%&*()_\"?"),
    ("outside the layout", "café über Straße niño 日本 ✓ → € done"),
    ("emoji and combining", "😀 🔥 👍🏽 🇩🇪 👨\u200d👩\u200d👧 e\u0301 n\u0303 a\u0308\u0304 done"),
    ("new lines", "first line\nsecond: +|^\n\nafter a blank line\nend"),
]
LONG_TEXT = long_mixed_text()

NAMED_KEY_CASES = [  # (name, commands, value, the special keys it fires)
    ("backspace", [text("abcd"), *press("Backspace")], "abc", {"Backspace"}),
    ("delete after arrows", [text("abXc"), *press("Left"), *press("Left"), *press("Delete")],
     "abc", {"ArrowLeft", "Delete"}),
    ("arrows move the caret", [text("ac"), *press("Left"), text("b"), *press("Right"), text("d")],
     "abcd", {"ArrowLeft", "ArrowRight"}),
    ("home and end", [text("bc"), *press("Home"), text("a"), *press("End"), text("d")],
     "abcd", {"Home", "End"}),
    ("enter", [text("one"), *press("Enter"), text("two")], "one\ntwo", {"Enter"}),
    ("control+a then typing replaces the selection",
     [text("old text"), *press("a", "control"), text("new")], "new", set()),
    ("shift+left selects", [text("abcX"), *press("Left", "shift"), text("d")], "abcd",
     {"ArrowLeft"}),
]


# What the US layout types: on the desktops whose backends type only the
# layout's characters (GNOME, KDE) the others are left out, never replaced.
US_LAYOUT = set(PRINTABLE_ASCII) | {"\n", "\t"}


def typed_leaving_out(typed, got, layout=US_LAYOUT):
    """Whether `got` is `typed` with every character of `layout` in place
    and others left out, or typed, but none replaced."""
    position = 0
    for char in typed:
        if position < len(got) and got[position] == char:
            position += 1
        elif char in layout:
            return False
    return position == len(got)


def cut_to_16_bits(typed):
    """`typed` as Chromium on Wayland reads it: one UTF-16 unit per key
    event, so a character beyond U+FFFF arrives as its low 16 bits."""
    return "".join(chr(ord(char) & 0xFFFF) for char in typed)


def lines(commands):
    """The JSON lines a host writes for `commands`."""
    return "".join(json.dumps(command, ensure_ascii=False) + "\n" for command in commands)
