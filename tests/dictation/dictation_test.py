#!/usr/bin/env python3
"""The main job end to end on embedded defaults: the driver, run unattended on
a machine without audio server or display, must type exactly the transcript
it heard into its private text window."""
import os
import re
import subprocess
import sys
import uuid
from pathlib import Path

driver, speech, injector, workdir = sys.argv[1:5]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env["PULSE_SERVER"] = "unix:/nonexistent/tuvane/native"  # no audio server reachable
env["TUVANE_SCREENSHOT"] = str(Path(workdir) / "dictation.png")
# Every process the driver starts inherits this tag, so leftovers can be found.
tag = f"TUVANE_DICTATION_TEST={uuid.uuid4()}"
env[tag.split("=")[0]] = tag.split("=")[1]
Path(env["TUVANE_SCREENSHOT"]).unlink(missing_ok=True)

run = subprocess.run([sys.executable, driver, "--speech", speech, "--input", injector],
                     stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                     timeout=240)
print(run.stdout)
print(run.stderr, file=sys.stderr)

failures = []
heard = re.search(r"^heard:\s+(.*)$", run.stdout, re.M)
received = re.search(r"^received:\s+(.*)$", run.stdout, re.M)
if run.returncode != 0:
    failures.append(f"driver exited {run.returncode}")
if not heard or not received:
    failures.append("driver did not report what it heard and what the window received")
elif heard.group(1) != received.group(1):
    failures.append(f"window received {received.group(1)} but the transcript was {heard.group(1)}")
elif heard.group(1) == repr(""):
    failures.append("nothing was heard from the recording")
for stage in ("[loading]", "[listening", "[stopping]", "[typing]"):
    if stage not in run.stdout:
        failures.append(f"stage {stage} not shown")
if not Path(env["TUVANE_SCREENSHOT"]).is_file():
    failures.append("no screenshot written")


def tagged(pid):
    try:
        return tag.encode() in (Path("/proc") / pid / "environ").read_bytes().split(b"\0")
    except OSError:
        return False


leftover = [pid for pid in os.listdir("/proc")
            if pid.isdigit() and pid != str(os.getpid()) and tagged(pid)]
if leftover:
    failures.append(f"processes left running: {leftover}")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
