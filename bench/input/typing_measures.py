"""What the typing benchmarks measure, shared by them: when a receiver's file
last grew, which characters came out wrong or went missing, the peak of a
compositor's unread socket data (what makes it disconnect a client), the
figures of several runs, and extra CPU load on demand."""

import contextlib
import difflib
import os
import socket
import statistics
import struct
import subprocess
import threading
import time

# The kernel's default send buffer of a socket (net.core.wmem_default): a
# Wayland compositor whose socket to a client holds this much unread data
# gets EAGAIN, and libwayland-server then disconnects the client.
try:
    with open("/proc/sys/net/core/wmem_default") as f:
        SEND_BUFFER = int(f.read())
except OSError:
    SEND_BUFFER = 212992


class LastGrowth:
    """Watches a file from `started` on, in a thread, and keeps the time at
    which it last grew: when the receiver had everything, whatever the
    injector does after (the X11 backend keeps its spare keys bound for
    2 s before it exits)."""

    def __init__(self, path, started):
        self.path, self.started = path, started
        self.seconds = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _size(self):
        try:
            return os.path.getsize(self.path)
        except OSError:
            return 0

    def _watch(self):
        last = self._size()
        while not self._stop.is_set():
            size = self._size()
            if size != last:
                last, self.seconds = size, time.monotonic() - self.started
            time.sleep(0.002)

    def wait_quiet(self, quiet=1.5):
        """Waits until the file has not grown for `quiet` seconds."""
        while time.monotonic() - (self.started + self.seconds) < quiet:
            time.sleep(0.05)
        self._stop.set()
        self._thread.join()
        return self.seconds


def compare(expected, received):
    """(wrong, missing) in code points: received characters that are not the
    expected ones in place, and expected ones that never arrived."""
    matcher = difflib.SequenceMatcher(None, expected, received, autojunk=False)
    same = sum(block.size for block in matcher.get_matching_blocks())
    return len(received) - same, len(expected) - same


def differences(expected, received, limit=4):
    """The first few places where the received text differs, for the log."""
    matcher = difflib.SequenceMatcher(None, expected, received, autojunk=False)
    found = []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag != "equal":
            found.append(f"{tag} at {i1}: {expected[i1:i2][:20]!r} -> {received[j1:j2][:20]!r} "
                         f"after {expected[max(0, i1 - 15):i1]!r}")
        if len(found) == limit:
            break
    return "; ".join(found)


class SocketQueuePeak:
    """The largest amount of data a process's Unix sockets held unread by
    their peers (the kernel's own count, in its accounting of buffer memory,
    as `ss -x` shows it), sampled through sock_diag about a hundred times a
    second until stop(): often enough for a backlog that builds over
    milliseconds, and rarely enough to leave the CPU to the programs timed."""

    def __init__(self, pid):
        self.inodes = set()
        for fd in os.listdir(f"/proc/{pid}/fd"):
            with contextlib.suppress(OSError):
                link = os.readlink(f"/proc/{pid}/fd/{fd}")
                if link.startswith("socket:["):
                    self.inodes.add(int(link[8:-1]))
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    @staticmethod
    def send_queues():
        """Inode to unread bytes for every Unix socket of this network
        namespace."""
        with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 4) as diag:  # NETLINK_SOCK_DIAG
            # unix_diag_req: all states, show the queue lengths, any cookie.
            request = struct.pack("=BBHIIIII", socket.AF_UNIX, 0, 0, 0xFFFFFFFF, 0, 0x10,
                                  0xFFFFFFFF, 0xFFFFFFFF)
            # nlmsghdr: SOCK_DIAG_BY_FAMILY, a dump request.
            diag.sendto(struct.pack("=IHHII", 16 + len(request), 20, 0x301, 1, 0) + request, (0, 0))
            queues = {}
            while True:
                data = diag.recv(1 << 20)
                offset = 0
                while offset < len(data):
                    length, kind = struct.unpack_from("=IH", data, offset)
                    if kind in (2, 3):  # NLMSG_ERROR, NLMSG_DONE
                        return queues
                    body = data[offset + 16:offset + length]
                    inode = struct.unpack_from("=I", body, 4)[0]
                    at = 16
                    while at + 4 <= len(body):
                        size, attribute = struct.unpack_from("=HH", body, at)
                        if size < 4:
                            break
                        if attribute == 4:  # UNIX_DIAG_RQLEN: unread, then unsent
                            queues[inode] = struct.unpack_from("=II", body, at + 4)[1]
                        at += (size + 3) & ~3
                    offset += (length + 3) & ~3

    def _sample(self):
        while not self._stop.is_set():
            queues = self.send_queues()
            for inode in self.inodes:
                self.peak = max(self.peak, queues.get(inode, 0))
            time.sleep(0.008)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def cpu_seconds(pid):
    """User and system CPU time a process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@contextlib.contextmanager
def busy_loops(count):
    """`count` shell loops that keep a CPU busy, for figures under load."""
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(count)]
    try:
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def load_average():
    return os.getloadavg()[0]


def summarize(name, runs, characters):
    """Prints the median, minimum and maximum of the runs' times, rates and
    counts. `runs` holds dicts with "seconds", "wrong" and "missing"."""
    if not runs:
        return
    seconds = [run["seconds"] for run in runs]
    rates = sorted(characters / s for s in seconds)
    print(f"{name:28s} {len(runs)} runs: time median {statistics.median(seconds):.2f} s "
          f"(min {min(seconds):.2f}, max {max(seconds):.2f}); "
          f"{statistics.median(rates):.0f} chars/s ({rates[0]:.0f}-{rates[-1]:.0f}); "
          f"wrong {max(run['wrong'] for run in runs)} at most, "
          f"missing {max(run['missing'] for run in runs)} at most", flush=True)
