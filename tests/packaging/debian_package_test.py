"""The Debian package from end to end: CPack builds it from this build tree;
its control fields and contents are checked; it is installed on this machine,
the programs are run from /usr/bin against a private PulseAudio (a whole
dictation of Debian's goforward recording) and a private Xvfb (a pointer move
read back from the server); then it is removed and must be gone.

Installing and removing go through apt-get, which runs dpkg -i / dpkg -r
underneath but waits for the dpkg lock that other installs on the machine
may hold, and pulls in any dependency still missing. Whatever fails, the
package never stays installed: the removal is a cleanup registered before
the install."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from servers import PrivateServer  # noqa: E402

BUILD = Path(os.environ.get("TUVANE_BUILD", "build")).resolve()
VERSION = os.environ.get("TUVANE_VERSION", "")
BUILD_TYPE = os.environ.get("TUVANE_BUILD_TYPE", "")
PACKAGE = "tuvane"
# Present while this test may have the package installed.
MARKER = BUILD / "packaging" / "installed-by-package-test"
PROGRAMS = ("tuvane-speech", "tuvane-input", "tuvane-models")
GOFORWARD = Path("/usr/share/pocketsphinx/test/data/goforward.raw")
# Not root (a developer's machine): through sudo, which must not ask.
SUDO = [] if os.geteuid() == 0 else ["sudo", "-n"]
APT = SUDO + ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "--no-install-recommends"]
# Libraries the programs link; dpkg-shlibdeps must have named each package.
LIBRARY_PACKAGES = ["libc6", "libstdc++6", "libpulse0", "libpocketsphinx3", "libsphinxbase3",
                    "libsoxr0", "libwebrtc-audio-processing1", "libx11-6", "libxtst6", "libxrandr2",
                    "libxkbcommon0", "libcurl4",
                    # the Whisper engine: OpenBLAS (its OpenMP build), OpenMP, FFTW
                    "libopenblas0-openmp", "libgomp1", "libfftw3-single3"]


def run(command, **options):
    options.setdefault("timeout", 600)
    return subprocess.run(command, capture_output=True, text=True, check=True, **options)


def installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package],
                          capture_output=True, text=True)
    return done.returncode == 0 and done.stdout.endswith(" installed")


def depends_names(depends):
    """Package names of a Depends field, alternatives included."""
    return {re.split(r"[ (:]", alternative.strip())[0]
            for clause in depends.split(",") for alternative in clause.split("|")}


class Dictation:
    """The installed listener on a private server: ready, the recording,
    quiet, the stop line, then every line it wrote and its status."""

    def __init__(self, env, wav):
        self.process = subprocess.Popen(["/usr/bin/tuvane-speech", "en-US"], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.lines, self.arrived = [], threading.Condition()
        self.env, self.wav = env, wav
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.arrived:
                self.lines.append(json.loads(line))
                self.arrived.notify_all()

    def _wait(self, predicate, limit):
        with self.arrived:
            return self.arrived.wait_for(predicate, limit)

    def run(self):
        try:
            if not self._wait(lambda: self.lines, 30):
                raise AssertionError("no ready line in 30 s")
            subprocess.run(["paplay", "-d", "speaker", str(self.wav)], env=self.env, check=True,
                           timeout=60)
            # Stop once the decoder has caught up: no new line for 4 s.
            count = -1
            while count != len(self.lines):
                count = len(self.lines)
                self._wait(lambda: len(self.lines) != count, 4)
            self.process.stdin.write(b"\n")
            self.process.stdin.flush()
            status = self.process.wait(30)
            time.sleep(0.1)
            return self.lines, status, self.process.stderr.read()
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
                stream.close()


class DebianPackageTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="tuvane-package-"))
        self.addCleanup(shutil.rmtree, self.folder, True)

    def build_package(self):
        run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-G", "DEB",
             "-B", str(self.folder / "out")])
        debs = list((self.folder / "out").glob("*.deb"))
        self.assertEqual(len(debs), 1, debs)
        return debs[0]

    def check_control(self, deb):
        field = lambda name: run(["dpkg-deb", "-f", str(deb), name]).stdout.strip()  # noqa: E731
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(deb.name, f"{PACKAGE}_{VERSION}_{architecture}.deb")
        self.assertEqual(field("Package"), PACKAGE)
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Architecture"), architecture)
        self.assertTrue(field("Maintainer"))
        description = field("Description").splitlines()
        self.assertGreater(len(description), 1, "a summary and a long description")
        for line in description:
            self.assertLessEqual(len(line), 80, line)
        depends = field("Depends")
        names = depends_names(depends)
        self.assertIn("pocketsphinx-en-us", names)
        for library in LIBRARY_PACKAGES:
            self.assertIn(library, names, depends)
        # dpkg-shlibdeps gives versions; a hand-written list would not.
        self.assertRegex(depends, r"libc6 \(>= [0-9.]+\)")
        self.assertGreater(int(field("Installed-Size")), 0)
        print(f"FIGURE Depends: {depends}")
        print(f"FIGURE Installed-Size: {field('Installed-Size')} KiB")

    def check_contents(self, deb):
        listing = run(["dpkg-deb", "-c", str(deb)]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, *_, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path.removeprefix(".")] = (mode, owner)
        for program in PROGRAMS:
            self.assertEqual(files.get(f"/usr/bin/{program}"), ("-rwxr-xr-x", "root/root"))
            self.assertEqual(files.get(f"/usr/share/man/man1/{program}.1.gz"),
                             ("-rw-r--r--", "root/root"))
        for path in files:
            self.assertTrue(path.startswith("/usr/"), path)
            # No model comes with the package: tuvane-models fetches them.
            self.assertNotRegex(path, r"\.(safetensors|bin|onnx)$|/tuvane/models/", path)
        self.assertEqual(sorted(p for p in files if p.startswith("/usr/bin/")),
                         [f"/usr/bin/{p}" for p in sorted(PROGRAMS)])
        # A Release build, stripped as a package ships it.
        self.assertEqual(BUILD_TYPE, "Release", "package from a Release build "
                         "(configure with -DCMAKE_BUILD_TYPE=Release)")
        tree = self.folder / "tree"
        run(["dpkg-deb", "-x", str(deb), str(tree)])
        for program in PROGRAMS:
            described = run(["file", "-b", str(tree / "usr/bin" / program)]).stdout
            self.assertIn("ELF", described)
            self.assertRegex(described, r"\bstripped")
            self.assertNotIn("not stripped", described)
        return tree

    def install(self, deb):
        # A run killed from outside (a CTest timeout sends SIGKILL) cannot
        # clean up; its marker says the installed copy is ours to remove.
        if installed(PACKAGE) and MARKER.exists():
            self.remove_if_installed()
        self.assertFalse(installed(PACKAGE), f"{PACKAGE} is installed already: this test "
                         "installs and removes it, so remove it first (dpkg -r tuvane)")
        self.addCleanup(self.remove_if_installed)
        MARKER.write_text(f"{deb}\n")
        run(APT + ["install", str(deb)], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertTrue(installed(PACKAGE))

    def remove_if_installed(self):
        if installed(PACKAGE):
            subprocess.run(APT + ["remove", PACKAGE], capture_output=True, timeout=600,
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if not installed(PACKAGE):
            MARKER.unlink(missing_ok=True)

    def dictate(self):
        wav = self.folder / "goforward.wav"
        run(["sox", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1",
             str(GOFORWARD), "-r", "48000", "-c", "2", str(wav)])
        with PrivateServer("pulse", self.folder) as pulse:
            lines, status, stderr = Dictation(pulse.env, wav).run()
        self.assertEqual(lines[0], {"ready": True, "locale": "en-US"})
        self.assertEqual(lines[-1], {"text": "Go forward ten meters.", "final": True})
        self.assertTrue(all(line["final"] is False for line in lines[1:-1]), lines)
        self.assertEqual((status, stderr), (0, b""))

    def move_pointer(self):
        with PrivateServer("xvfb", self.folder, ["--size", "1280x800"]) as xvfb:
            done = subprocess.run(["/usr/bin/tuvane-input"], capture_output=True, env=xvfb.env,
                                  input=b'{"t":"mouseMove","x":0.25,"y":0.75}\n', timeout=60)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            where = run(["xdotool", "getmouselocation", "--shell"], env=xvfb.env).stdout
        self.assertIn("X=320\n", where)
        self.assertIn("Y=600\n", where)

    def test_package_builds_installs_runs_and_removes(self):
        deb = self.build_package()
        self.check_control(deb)
        tree = self.check_contents(deb)
        self.install(deb)
        for program in PROGRAMS:
            self.assertEqual(Path(f"/usr/bin/{program}").read_bytes(),
                             (tree / "usr/bin" / program).read_bytes())
        self.assertEqual(run(["man", "-w", "tuvane-speech"]).stdout.strip(),
                         "/usr/share/man/man1/tuvane-speech.1.gz")
        self.dictate()
        self.move_pointer()
        run(APT + ["remove", PACKAGE], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertFalse(installed(PACKAGE))
        for program in PROGRAMS:
            self.assertFalse(Path(f"/usr/bin/{program}").exists())
            self.assertFalse(Path(f"/usr/share/man/man1/{program}.1.gz").exists())


if __name__ == "__main__":
    unittest.main()
