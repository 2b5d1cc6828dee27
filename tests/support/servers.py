"""The Python side of the shared fixture layer: private servers for tests,
benchmarks and drivers.

Every server is a script beside this file that follows one contract:
`KIND.sh start DIR [options]` starts the server with its state in DIR and
prints `export NAME=VALUE` lines, the environment its clients need;
`KIND.sh stop DIR` ends everything that start began. `with.sh KIND -- cmd`
runs one command inside a fresh server for CTest. A new server kind is a new
script, with nothing to add here.
"""
import os
import subprocess
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


class PrivateServer:
    """One running server of the given kind ("xvfb", "pulse", ...), with the
    environment (`env`, a full copy of os.environ plus the server's
    variables) that its clients use."""

    def __init__(self, kind, folder=None, options=(), env=None):
        self.kind = kind
        self.script = HERE / f"{kind}.sh"
        parent = Path(folder) if folder else Path(tempfile.mkdtemp(prefix=f"tuvane-{kind}-"))
        self.folder = parent / kind
        base = dict(os.environ if env is None else env)
        started = subprocess.run([str(self.script), "start", str(self.folder), *options],
                                 capture_output=True, text=True, env=base, timeout=120)
        if started.returncode != 0:
            raise RuntimeError(f"{kind} did not start: {started.stderr.strip()}")
        self.variables = parse_exports(started.stdout)
        self.env = dict(base, **self.variables)

    def pid(self):
        """The main server process, as its script recorded it."""
        return int((self.folder / "pid").read_text())

    def stop(self):
        subprocess.run([str(self.script), "stop", str(self.folder)], check=True, timeout=120)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def parse_exports(text):
    """The NAME=VALUE pairs of `export NAME=VALUE` lines."""
    variables = {}
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("export ") and "=" in line:
            name, value = line.removeprefix("export ").split("=", 1)
            variables[name] = value
    return variables
