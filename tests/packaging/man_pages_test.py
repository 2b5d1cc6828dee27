"""The man pages as a reader gets them: mandoc finds nothing to lint, groff
renders them without a warning, every section a Debian page of a program
carries is there in order, each names the environment its backends read, and
every JSON line in EXAMPLES is JSON a program would really read or write."""
import json
import os
import re
import subprocess
import unittest
from pathlib import Path

MAN = Path(os.environ.get("TUVANE_MAN", Path(__file__).resolve().parents[2] / "man"))

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXAMPLES", "EXIT STATUS", "DIAGNOSTICS",
            "ENVIRONMENT", "FILES", "SEE ALSO"]

PAGES = {
    "tuvane-speech.1": {
        "environment": ["LC_ALL", "LC_MESSAGES", "LANG", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                        "PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "XDG_RUNTIME_DIR",
                        "HF_HUB_CACHE", "HF_HOME", "XDG_CACHE_HOME"],
        "files": ["/usr/share/pocketsphinx/model/en-us/", "pocketsphinx/model/",
                  "tuvane/models/", "models--"],
        "members": 2,
    },
    "tuvane-models.1": {
        "environment": ["HF_ENDPOINT", "HF_HUB_CACHE", "HF_HOME", "HF_TOKEN", "HF_HUB_OFFLINE",
                        "HF_HUB_DOWNLOAD_TIMEOUT", "HF_HUB_ETAG_TIMEOUT", "XDG_DATA_HOME",
                        "XDG_DATA_DIRS", "XDG_CACHE_HOME"],
        "files": ["tuvane/models/", "models--"],
        "members": 5,
    },
    "tuvane-input.1": {
        "environment": ["DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                        "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"],
        "files": [],
        "members": None,
    },
}


def render(page):
    """The page as man shows it, unwrapped: no hyphenation, no justification,
    wide enough that no paragraph is broken."""
    done = subprocess.run(["man", "--warnings", "--no-hyphenation", "--no-justification", "-l",
                           str(page)], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="1000",
                                   MAN_KEEP_FORMATTING="", MANPAGER="cat", PAGER="cat"))
    return done


def sections(text):
    """Section title -> its body, in the order the page has them."""
    found, current = {}, None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*[A-Z]", line):
            current = line
            found[current] = []
        elif current:
            found[current].append(line.strip())
    return {name: "\n".join(body) for name, body in found.items()}


def json_lines(block):
    """Every JSON object in a block of text; an object folded over several
    lines is joined again with single blanks."""
    objects, pending = [], []
    for line in block.splitlines():
        if pending or line.startswith("{"):
            pending.append(line)
            try:
                objects.append(json.loads(" ".join(pending)))
                pending = []
            except json.JSONDecodeError:
                if len(pending) > 4:
                    raise AssertionError(f"not JSON: {' '.join(pending)}") from None
    if pending:
        raise AssertionError(f"not JSON: {' '.join(pending)}")
    return objects


class ManPagesTest(unittest.TestCase):
    def test_mandoc_lint_is_quiet(self):
        for name in PAGES:
            with self.subTest(page=name):
                done = subprocess.run(["mandoc", "-T", "lint", "-W", "style", str(MAN / name)],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout + done.stderr, "")
                self.assertEqual(done.returncode, 0)

    def test_man_renders_every_section_without_warnings(self):
        for name, expected in PAGES.items():
            with self.subTest(page=name):
                done = render(MAN / name)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                found = sections(done.stdout)
                present = [s for s in found if s in SECTIONS]
                self.assertEqual(present, SECTIONS, list(found))
                self.assertTrue(found["NAME"].startswith(name.removesuffix(".1") + " - "),
                                found["NAME"])
                for variable in expected["environment"]:
                    self.assertIn(variable, found["ENVIRONMENT"])
                for path in expected["files"]:
                    self.assertIn(path, found["FILES"])

    def test_examples_are_valid_json_lines(self):
        for name in PAGES:
            with self.subTest(page=name):
                examples = sections(render(MAN / name).stdout)["EXAMPLES"]
                objects = json_lines(examples)
                self.assertGreaterEqual(len(objects), 3)
                for event in objects:
                    self.assertIsInstance(event, dict)
                    if PAGES[name]["members"] is None:
                        self.assertIn("t", event)
                    else:
                        self.assertEqual(len(event), PAGES[name]["members"], event)


if __name__ == "__main__":
    unittest.main()
