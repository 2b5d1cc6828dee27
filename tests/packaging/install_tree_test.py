"""`cmake --install` into a scratch prefix: the programs land in bin/ and the
man pages in share/man/man1, the installed programs run from there, and what
they print for the two errors a user meets first is what their man page
says, word for word."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("TUVANE_BUILD", "build"))


def install(prefix):
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                   check=True, capture_output=True, timeout=120)


def quiet_environment(folder):
    """No audio server to be found (and none to be started), no user models,
    a fixed locale."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("PULSE_", "XDG_", "LC_", "DISPLAY", "WAYLAND"))}
    (folder / "client.conf").write_text("autospawn = no\n")
    (folder / "data").mkdir()
    env.update(PULSE_SERVER=f"unix:{folder}/no-server", PULSE_CLIENTCONFIG=str(folder / "client.conf"),
               XDG_RUNTIME_DIR=str(folder), XDG_DATA_HOME=str(folder / "data"), HOME=str(folder),
               LANG="en_US.UTF-8")
    return env


def unwrapped_page(page):
    done = subprocess.run(["man", "--no-hyphenation", "--no-justification", "-l", str(page)],
                          capture_output=True, text=True, check=True, timeout=60,
                          env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="1000", MANPAGER="cat",
                                   PAGER="cat"))
    return " ".join(done.stdout.split())


class InstallTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="tuvane-install-"))
        cls.prefix = cls.folder / "prefix"
        install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def test_programs_and_man_pages_are_where_a_prefix_puts_them(self):
        for program in ("tuvane-speech", "tuvane-input", "tuvane-models"):
            with self.subTest(program=program):
                binary = self.prefix / "bin" / program
                self.assertTrue(os.access(binary, os.X_OK), binary)
                page = self.prefix / "share/man/man1" / f"{program}.1.gz"
                self.assertTrue(page.is_file(), page)
                self.assertIn(program.upper() + "(1)", unwrapped_page(page))
        # Nothing the tests build (fakes, probes, benchmarks) is installed.
        installed = sorted(p.name for p in (self.prefix / "bin").iterdir())
        self.assertEqual(installed, ["tuvane-input", "tuvane-models", "tuvane-speech"])

    def test_installed_speech_errors_read_as_the_man_page_says(self):
        page = unwrapped_page(self.prefix / "share/man/man1/tuvane-speech.1.gz")
        env = quiet_environment(self.folder)
        cases = [
            # (argument, code): no model for French; English has one, but no
            # audio server can be reached.
            ("fr-FR", "unavailable"),
            ("en-US", "no-mic"),
        ]
        for argument, code in cases:
            with self.subTest(argument=argument):
                done = subprocess.run([str(self.prefix / "bin/tuvane-speech"), argument],
                                      stdin=subprocess.DEVNULL, capture_output=True, env=env,
                                      timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, b"")
                lines = done.stdout.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                error = json.loads(lines[0])
                self.assertEqual(error["code"], code)
                message = error["error"].removeprefix(argument) if code == "unavailable" \
                    else error["error"]
                self.assertIn(message.strip(), page)
                self.assertIn(code, page)

    def test_installed_injector_reads_its_input_and_exits_silently_without_a_display(self):
        done = subprocess.run([str(self.prefix / "bin/tuvane-input")],
                              input=b'{"t":"mouseMove","x":0.5,"y":0.5}\nnot json\n',
                              capture_output=True, env=quiet_environment_for_input(self.folder),
                              timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))


    def test_installed_models_command_finds_nothing_in_an_empty_home(self):
        home = self.folder / "empty-home"
        home.mkdir()
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("HF_", "HUGGINGFACE_", "XDG_"))}
        env.update(HOME=str(home), XDG_DATA_DIRS=str(home / "none"))
        done = subprocess.run([str(self.prefix / "bin/tuvane-models"), "list", "--json"],
                              capture_output=True, env=env, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        page = unwrapped_page(self.prefix / "share/man/man1/tuvane-models.1.gz")
        self.assertIn("TUVANE-MODELS(1)", page)


def quiet_environment_for_input(folder):
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env["XDG_RUNTIME_DIR"] = str(folder)
    return env


if __name__ == "__main__":
    unittest.main()
