"""scripts/failures.sh against the logs of a real ctest run: CI prints it last
so that a log kept only in part still says why a test failed, and it reads
ctest's own log format, which nothing else here checks."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "failures.sh"


class FailuresTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Two failing tests around a passing one, each with output of its own.
        cls.folder = tempfile.TemporaryDirectory(prefix="tuvane-failures-")
        source = Path(cls.folder.name) / "project"
        source.mkdir()
        (source / "CMakeLists.txt").write_text(textwrap.dedent("""\
            cmake_minimum_required(VERSION 3.25)
            project(failures NONE)
            include(CTest)
            add_test(NAME first.fails COMMAND sh -c "seq 1 200; echo why-first; exit 1")
            add_test(NAME passes COMMAND sh -c "echo passing-output")
            add_test(NAME last.fails COMMAND sh -c "echo why-last; exit 3")
            """))
        cls.build = Path(cls.folder.name) / "build"
        subprocess.run(["cmake", "-S", str(source), "-B", str(cls.build)], check=True,
                       capture_output=True)
        ran = subprocess.run(["ctest", "--test-dir", str(cls.build)], capture_output=True)
        assert ran.returncode != 0, "the fixture's ctest run should fail"

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def digest(self, *builds, lines=None):
        env = dict(os.environ)
        if lines is not None:
            env["TUVANE_FAILURE_LINES"] = str(lines)
        done = subprocess.run(["bash", str(SCRIPT), *map(str, builds)], capture_output=True,
                              text=True, env=env, check=True)
        return done.stdout

    def test_each_failed_test_is_named_with_the_end_of_its_output(self):
        out = self.digest(self.build)
        self.assertIn(f"=== failed in {self.build}: first.fails", out)
        self.assertIn(f"=== failed in {self.build}: last.fails", out)
        self.assertIn("why-first", out)
        self.assertIn("why-last", out)
        self.assertNotIn("passing-output", out)
        # The last line of a failed test's output is its own, not the next test's.
        first = out.split("=== failed in")[1]
        self.assertEqual(first.strip().splitlines()[-1], "why-first")

    def test_only_the_last_lines_are_printed(self):
        out = self.digest(self.build, lines=3)
        first = out.split("=== failed in")[1].strip().splitlines()[1:]
        self.assertEqual(first, ["199", "200", "why-first"])

    def test_a_folder_without_a_failed_run_prints_nothing(self):
        with tempfile.TemporaryDirectory() as empty:
            self.assertEqual(self.digest(empty, Path(empty) / "missing"), "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
