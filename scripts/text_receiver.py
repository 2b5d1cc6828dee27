#!/usr/bin/env python3
"""The text window's program: shows what it is typed and keeps a copy in a file.

Runs inside a terminal window; the terminal is put in raw mode so that every
character arrives as it is typed, not a line at a time.
"""
import os
import sys
import termios
import tty
from pathlib import Path

target = Path(sys.argv[1])
tty.setraw(sys.stdin.fileno(), termios.TCSANOW)
Path(str(target) + ".ready").write_text("")
with open(target, "ab", buffering=0) as copy:
    while True:
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            break
        chunk = chunk.replace(b"\r", b"\n")
        copy.write(chunk)
        os.write(sys.stdout.fileno(), chunk.replace(b"\n", b"\r\n"))
