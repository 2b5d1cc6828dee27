"""The one way Python tests, benchmarks and drivers start a program under
test: as the host does, with pipes on standard input, output and error.

A Child reads its standard output line by line as the lines arrive, each
with the seconds since start, and its standard error whole; it waits with a
limit and tells the exit status (negative for a signal) and the peak
resident memory.
"""
import os
import subprocess
import threading
import time


class Child:
    def __init__(self, argv, env=None, stdin=subprocess.PIPE):
        self.started = time.monotonic()
        self.process = subprocess.Popen(list(argv), stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.lines = []  # (seconds since start, raw bytes with the line feed)
        self.arrived = threading.Condition()
        self.stderr = b""
        self.max_rss_mb = 0.0
        self.input_refused = False  # the program stopped reading before the end
        self._readers = [threading.Thread(target=self._read, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.arrived:
                self.lines.append((time.monotonic() - self.started, line))
                self.arrived.notify_all()

    def _read_stderr(self):
        self.stderr = self.process.stderr.read()

    def wait_for(self, condition, limit):
        """Waits until condition() holds (checked as lines arrive) or the limit."""
        with self.arrived:
            return self.arrived.wait_for(condition, limit)

    def write(self, data):
        """Writes to standard input; a program that stopped reading is noted."""
        try:
            self.process.stdin.write(data)
            self.process.stdin.flush()
        except BrokenPipeError:
            self.input_refused = True

    def feed(self, data):
        """Writes all of `data` from a thread of its own, then closes standard
        input, so that a program that writes while it reads never blocks us."""
        def run():
            self.write(data)
            self.close_stdin()
        threading.Thread(target=run, daemon=True).start()

    def close_stdin(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            self.input_refused = True

    def wait(self, limit):
        """The exit status (or -signal), killing the program after `limit`
        seconds; also takes the peak resident memory and the last output."""
        deadline = time.monotonic() + limit
        while True:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid == self.process.pid:
                self.process.returncode = os.waitstatus_to_exitcode(status)
                self.max_rss_mb = usage.ru_maxrss / 1024.0
                break
            if time.monotonic() > deadline:
                self.process.kill()
                deadline = float("inf")
            time.sleep(0.01)
        for reader in self._readers:
            reader.join(10)
        return self.process.returncode

    def output(self):
        return b"".join(line for _, line in self.lines)

    def close(self):
        """Kills the program if it still runs and releases its pipes."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
