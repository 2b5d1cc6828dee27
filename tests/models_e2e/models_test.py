"""tuvane-models end to end against a fake hub on loopback (tests/support/
fake_hub.sh): what a user and a host see (the output, the exit status) and
what the cache holds afterwards, while the hub answers wrongly, cuts a
download off or is slow."""
import hashlib
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from launch import Child  # noqa: E402
from servers import PrivateServer  # noqa: E402

PROGRAM = os.environ.get("TUVANE_MODELS", "build/speech/models/tuvane-models")
NAME = "openai/whisper-fake"
WEIGHTS = os.urandom(3 * 1024 * 1024)
WEIGHTS_SHA = hashlib.sha256(WEIGHTS).hexdigest()
LANGUAGES = {"<|en|>": 50259, "<|zh|>": 50260, "<|pt|>": 50267}


def write_repository(repos, name, weights=WEIGHTS):
    folder = repos / name
    folder.mkdir(parents=True)
    files = {
        "config.json": json.dumps({"model_type": "whisper", "d_model": 384}),
        "generation_config.json": json.dumps({"is_multilingual": True, "lang_to_id": LANGUAGES}),
        "vocab.json": json.dumps({"!": 0, "hello": 1}),
        "added_tokens.json": json.dumps({"<|endoftext|>": 50257}),
        "merges.txt": "#version: 0.2\nh e\n",
        "README.md": "a model card",
    }
    for file, text in files.items():
        (folder / file).write_text(text)
    (folder / "model.safetensors").write_bytes(weights)
    (folder / "pytorch_model.bin").write_bytes(b"not wanted" * 1000)


class ModelsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="tuvane-models-e2e-"))
        cls.repos = cls.root / "repos"
        write_repository(cls.repos, NAME)
        write_repository(cls.repos, "openai/whisper-denied")
        write_repository(cls.repos, "openai/whisper-pytorch-only")
        (cls.repos / "openai/whisper-pytorch-only/model.safetensors").unlink()
        cls.hub = PrivateServer("fake_hub", folder=cls.root, options=["--repos", str(cls.repos)])
        cls.state = Path(cls.hub.variables["TUVANE_FAKE_HUB"])

    @classmethod
    def tearDownClass(cls):
        cls.hub.stop()
        shutil.rmtree(cls.root, True)

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="home-", dir=self.root))
        self.cache = self.home / "hub"
        self.env = {key: value for key, value in self.hub.env.items()
                    if not key.startswith(("HF_", "HUGGINGFACE_", "XDG_"))}
        self.env.update(HOME=str(self.home), HF_HUB_CACHE=str(self.cache),
                        HF_ENDPOINT=self.hub.variables["HF_ENDPOINT"],
                        XDG_DATA_HOME=str(self.home / "data"), XDG_DATA_DIRS=str(self.home / "sys"))
        self.faults({})
        (self.state / "requests.log").write_text("")

    def faults(self, faults):
        (self.state / "faults.json").write_text(json.dumps(faults))

    def requests(self):
        return [json.loads(line) for line in (self.state / "requests.log").read_text().splitlines()]

    def run_models(self, *args, env=None, limit=60):
        return subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=limit,
                              env=env or self.env)

    def listed(self):
        done = self.run_models("list", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def assert_nothing_installed(self):
        self.assertEqual(self.listed(), [])
        repository = self.cache / "models--openai--whisper-fake"
        self.assertFalse((repository / "refs/main").exists())
        self.assertFalse((repository / "blobs" / WEIGHTS_SHA).exists())

    def test_add_installs_the_standard_layout_that_list_shows(self):
        env = dict(self.env, HF_TOKEN="hf_secret_token")
        done = self.run_models("add", NAME, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("hf_secret_token", done.stdout + done.stderr)
        models = self.listed()
        self.assertEqual(len(models), 1, models)
        model = models[0]
        self.assertEqual(model["name"], NAME)
        self.assertEqual(model["languages"], ["en", "zh", "pt"])
        self.assertEqual(model["place"], "hub-cache")
        snapshot = Path(model["folder"])
        repository = self.cache / "models--openai--whisper-fake"
        self.assertEqual(snapshot.parent.parent, repository)
        self.assertEqual((repository / "refs/main").read_text(), snapshot.name)
        self.assertEqual(os.readlink(snapshot / "model.safetensors"), f"../../blobs/{WEIGHTS_SHA}")
        self.assertEqual((snapshot / "model.safetensors").read_bytes(), WEIGHTS)
        fetched = sorted(p.name for p in snapshot.iterdir())
        self.assertEqual(fetched, ["added_tokens.json", "config.json", "generation_config.json",
                                   "merges.txt", "model.safetensors", "vocab.json"])
        self.assertEqual(model["size"], sum((snapshot / f).stat().st_size for f in fetched))
        requests = self.requests()
        self.assertFalse([r for r in requests if "pytorch_model" in r["path"]])
        self.assertTrue(all(r["authorization"] == "Bearer hf_secret_token" for r in requests))
        table = self.run_models("list", env=env).stdout
        self.assertIn(NAME, table)
        self.assertIn("hub cache", table)

    def test_the_hubs_redirect_of_large_files_is_followed_without_the_token(self):
        env = dict(self.env, HF_TOKEN="hf_secret_token")
        # The redirect names another host of the loopback: the token must not follow it.
        port = self.env["HF_ENDPOINT"].rsplit(":", 1)[1]
        env["HF_ENDPOINT"] = f"http://localhost:{port}"
        self.faults({"redirect": True})
        done = self.run_models("add", NAME, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        blobs = self.cache / "models--openai--whisper-fake/blobs"
        self.assertEqual((blobs / WEIGHTS_SHA).read_bytes(), WEIGHTS)
        lfs = [r for r in self.requests() if r["path"].startswith("/lfs/")]
        self.assertEqual([r["authorization"] for r in lfs], [None])
        others = [r for r in self.requests() if not r["path"].startswith("/lfs/")]
        self.assertTrue(all(r["authorization"] == "Bearer hf_secret_token" for r in others))
        self.assertEqual(self.listed()[0]["name"], NAME)

    def test_a_renamed_repositorys_redirect_within_the_hub_is_followed(self):
        # The listing still answers for the old name; its files have moved.
        shutil.copytree(self.repos / NAME, self.repos / "openai/whisper-old")
        self.addCleanup(shutil.rmtree, self.repos / "openai/whisper-old")
        self.faults({"renamed": {"openai/whisper-old": NAME}})
        done = self.run_models("add", "openai/whisper-old")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([m["name"] for m in self.listed()], ["openai/whisper-old"])
        moved = [r for r in self.requests() if r["status"] == 307]
        self.assertTrue(moved)

    def test_a_file_that_does_not_match_its_hash_is_refused(self):
        self.faults({"wrong_bytes": [f"{NAME}/model.safetensors"]})
        done = self.run_models("add", NAME)
        self.assertEqual(done.returncode, 1)
        self.assertIn("does not match the hub's hash", done.stderr)
        self.assertEqual(len(done.stderr.strip().splitlines()[-1:]), 1)
        self.assert_nothing_installed()
        blobs = self.cache / "models--openai--whisper-fake/blobs"
        self.assertEqual([p.name for p in blobs.iterdir() if p.name.startswith(WEIGHTS_SHA)], [])

    def test_a_download_cut_off_resumes_where_it_stopped(self):
        cut = 1024 * 1024 + 7
        self.faults({"cut_once": {f"{NAME}/model.safetensors": cut}})
        done = self.run_models("add", NAME)
        self.assertEqual(done.returncode, 0, done.stderr)
        gets = [r for r in self.requests()
                if r["method"] == "GET" and r["path"].endswith("/model.safetensors")]
        self.assertEqual([r["range"] for r in gets], [None, f"bytes={cut}-"])
        self.assertEqual(gets[1]["status"], 206)
        self.assertEqual(self.listed()[0]["name"], NAME)
        snapshot = Path(self.listed()[0]["folder"])
        self.assertEqual((snapshot / "model.safetensors").read_bytes(), WEIGHTS)

    def test_an_interrupted_download_leaves_nothing_installed_and_resumes_later(self):
        # 192 pauses of 0.04 s: about 8 s for the weights; killed after 80%,
        # past the first log line of progress (every 5 s).
        self.faults({"slow": {f"{NAME}/model.safetensors": 0.04}})
        child = Child([PROGRAM, "add", NAME], env=self.env)
        partial = self.cache / "models--openai--whisper-fake/blobs" / f"{WEIGHTS_SHA}.incomplete"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (
                partial.exists() and partial.stat().st_size > len(WEIGHTS) * 0.8):
            time.sleep(0.05)
        child.process.send_signal(signal.SIGKILL)
        self.assertEqual(child.wait(10), -signal.SIGKILL)
        child.close()
        self.assertIn(b"tuvane-models: openai/whisper-fake: ", child.stderr)
        self.assertIn(b"%)\n", child.stderr)
        had = partial.stat().st_size
        self.assertGreater(had, 0)
        self.assert_nothing_installed()
        self.faults({})
        done = self.run_models("add", NAME)
        self.assertEqual(done.returncode, 0, done.stderr)
        last = [r for r in self.requests()
                if r["method"] == "GET" and r["path"].endswith("/model.safetensors")][-1]
        self.assertEqual(last["range"], f"bytes={had}-")
        self.assertEqual(self.listed()[0]["name"], NAME)
        self.assertFalse(partial.exists())

    def test_two_adds_at_once_share_the_download(self):
        # The standard client's lock (CACHE/.locks/models--ORG--NAME/ETAG.lock)
        # keeps the second from writing the same file at the same time.
        self.faults({"slow": {f"{NAME}/model.safetensors": 0.005}})
        children = [Child([PROGRAM, "add", NAME], env=self.env) for _ in range(2)]
        statuses = [child.wait(60) for child in children]
        for child in children:
            child.close()
        self.assertEqual(statuses, [0, 0], [child.stderr for child in children])
        self.assertEqual((Path(self.listed()[0]["folder"]) / "model.safetensors").read_bytes(),
                         WEIGHTS)
        weights = [r for r in self.requests()
                   if r["method"] == "GET" and r["path"].endswith("/model.safetensors")]
        self.assertEqual(len(weights), 1, weights)
        lock = self.cache / ".locks/models--openai--whisper-fake" / f"{WEIGHTS_SHA}.lock"
        self.assertTrue(lock.exists())

    def test_a_stalled_download_times_out_after_hf_hub_download_timeout(self):
        # Each try gets 16 KiB and then silence longer than the timeout.
        self.faults({"slow": {f"{NAME}/model.safetensors": 2.5}})
        started = time.monotonic()
        done = self.run_models("add", NAME, env=dict(self.env, HF_HUB_DOWNLOAD_TIMEOUT="1"))
        took = time.monotonic() - started
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr.splitlines()[-1],
                         f"tuvane-models: {NAME}: model.safetensors: the download kept breaking off: "
                         "nothing received for 1 s")
        self.assertLess(took, 20)
        ranges = [r["range"] for r in self.requests()
                  if r["method"] == "GET" and r["path"].endswith("/model.safetensors")]
        self.assertEqual(ranges, [None] + [f"bytes={16384 * n}-" for n in range(1, 5)])
        self.assert_nothing_installed()

    def test_a_terminal_gets_a_bar_rewritten_in_place(self):
        self.faults({"slow": {f"{NAME}/model.safetensors": 0.005}})
        leader, follower = pty.openpty()
        process = subprocess.Popen([PROGRAM, "add", NAME], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=follower, env=self.env)
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal's other end closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        self.assertEqual(process.wait(30), 0, shown)
        process.stdout.close()
        # Each bar goes back to the line's start and clears it; the terminal
        # turns the last line feed into CR LF.
        self.assertTrue(shown.startswith(b"\r\x1b[K["), shown)
        self.assertTrue(shown.endswith(b"\r\n"), shown)
        bars = shown[:-2].split(b"\r\x1b[K")[1:]
        self.assertGreater(len(bars), 2, shown)
        # How far the first bar has got depends on when the first 200 ms
        # ran out; every bar's fill must agree with its percentage, and the
        # percentages only grow.
        shape = re.compile(
            rb"^\[([#.]{30})\] +([0-9]+)% [0-9.]+ [kM]?B of 3.1 MB  openai/whisper-fake$")
        percents = []
        for bar in bars:
            match = shape.match(bar)
            self.assertTrue(match, bar)
            filled, percent = match.group(1).count(b"#"), int(match.group(2))
            self.assertEqual(match.group(1), b"#" * filled + b"." * (30 - filled), bar)
            self.assertIn(filled, range(30 * percent // 100, 30 * (percent + 1) // 100 + 1), bar)
            percents.append(percent)
        self.assertEqual(percents, sorted(percents), shown)
        self.assertLess(percents[0], 100, shown)
        self.assertEqual(bars[-1], b"[" + b"#" * 30 + b"] 100% 3.1 MB of 3.1 MB  openai/whisper-fake")
        self.assertEqual(len([bar for bar in bars if b"100%" in bar]), 1, shown)
        self.assertNotIn(b"tuvane-models: ", shown)

    def test_hub_answers_and_unsafe_names_give_one_line_errors(self):
        unused_port = self.env["HF_ENDPOINT"].rsplit(":", 1)[0] + ":9"
        cases = [
            # (name, faults, environment changes, words of the error, requests made)
            ("openai/whisper-missing", {}, {}, "no such model or file on", True),
            ("openai/whisper-denied", {"status": {"openai/whisper-denied": 403}}, {},
             "does not serve it (403)", True),
            (NAME, {"siblings": {NAME: ["../../../escape.json"]}}, {},
             "refusing the file name \"../../../escape.json\"", True),
            (NAME, {"siblings": {NAME: ["/etc/passwd.json"]}}, {}, "refusing the file name", True),
            ("openai/whisper-pytorch-only", {}, {}, "it has no model.safetensors", True),
            ("../openai", {}, {}, "not a repository name", False),
            ("openai/..", {}, {}, "not a repository name", False),
            (NAME, {}, {"HF_HUB_OFFLINE": "1"}, "HF_HUB_OFFLINE is set", False),
            (NAME, {}, {"HF_ENDPOINT": "http://example.com"}, "plain http is only for a loopback",
             False),
            (NAME, {}, {"HF_ENDPOINT": unused_port}, "cannot reach", False),
        ]
        for name, faults, changes, words, asks in cases:
            with self.subTest(name=name, words=words):
                self.faults(faults)
                (self.state / "requests.log").write_text("")
                done = self.run_models("add", name, env=dict(self.env, **changes))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("tuvane-models: "), lines[0])
                self.assertIn(words, lines[0])
                self.assertEqual(bool(self.requests()), asks)
                self.assert_nothing_installed()
                self.assertFalse((self.home / "escape.json").exists())

    def run_on_small_disk(self, megabytes, fill_after_start=False):
        """tuvane-models add with its cache on a tmpfs of that size, in a
        mount namespace of its own; with fill_after_start, the disk is filled
        up once the weights' download has begun."""
        mount = Path(tempfile.mkdtemp(prefix="small-disk-", dir=self.home))
        partial = mount / "hub/models--openai--whisper-fake/blobs" / f"{WEIGHTS_SHA}.incomplete"
        filler = (f'(while [ ! -s "{partial}" ]; do sleep 0.02; done; '
                  f'head -c 64M /dev/zero > "{mount}/filler" 2>/dev/null) & ') \
            if fill_after_start else ""
        script = (f'mount -t tmpfs -o size={megabytes}m none "{mount}" || exit 99; {filler}'
                  f'"{os.path.abspath(PROGRAM)}" add {NAME}; status=$?; wait; exit $status')
        env = dict(self.env, HF_HUB_CACHE=str(mount / "hub"))
        return subprocess.run(["unshare", "--map-root-user", "--mount", "sh", "-c", script],
                              capture_output=True, text=True, timeout=60, env=env)

    def test_a_full_disk_gives_its_error(self):
        done = self.run_on_small_disk(1)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, r"^tuvane-models: the disk is full: 3.1 MB to download, "
                                      r"[0-9.]+ (kB|MB) free in .*/blobs\n$")
        self.assertFalse([r for r in self.requests() if r["method"] == "GET"
                          and "/resolve/" in r["path"]])
        self.faults({"slow": {f"{NAME}/model.safetensors": 0.01}})
        done = self.run_on_small_disk(8, fill_after_start=True)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("tuvane-models: the disk is full: cannot write ", done.stderr)
        self.assertIn(f"{WEIGHTS_SHA}.incomplete", done.stderr)

    def test_a_link_in_place_of_a_cache_folder_is_refused(self):
        outside = self.home / "outside"
        outside.mkdir()
        repository = self.cache / "models--openai--whisper-fake"
        repository.mkdir(parents=True)
        (repository / "blobs").symlink_to(outside)
        done = self.run_models("add", NAME)
        self.assertEqual(done.returncode, 1)
        self.assertIn("it is a link", done.stderr)
        self.assertEqual(list(outside.iterdir()), [])

    def test_remove_takes_out_what_add_put_in_and_refuses_what_it_did_not(self):
        self.assertEqual(self.run_models("add", NAME).returncode, 0)
        user_copy = self.home / "data/tuvane/models/acme/whisper-mine"
        shutil.copytree(Path(self.listed()[0]["folder"]), user_copy)
        self.assertEqual(sorted(m["place"] for m in self.listed()), ["hub-cache", "user-folder"])
        done = self.run_models("remove", NAME)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("removed openai/whisper-fake", done.stdout)
        self.assertFalse((self.cache / "models--openai--whisper-fake").exists())
        cases = [(NAME, "is not installed"), ("acme/whisper-mine", "a folder of yours"),
                 ("../x", "not a repository name")]
        for name, words in cases:
            with self.subTest(name=name):
                done = self.run_models("remove", name)
                self.assertEqual(done.returncode, 1)
                self.assertIn(words, done.stderr)
        self.assertTrue((user_copy / "model.safetensors").is_file())
        self.assertEqual([m["name"] for m in self.listed()], ["acme/whisper-mine"])

    def test_remove_keeps_the_blobs_another_revision_uses(self):
        self.assertEqual(self.run_models("add", NAME).returncode, 0)
        repository = self.cache / "models--openai--whisper-fake"
        old = repository / "snapshots" / ("0" * 40)
        old.mkdir()
        (old / "model.safetensors").symlink_to(f"../../blobs/{WEIGHTS_SHA}")
        done = self.run_models("remove", NAME)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([p.name for p in (repository / "blobs").iterdir()], [WEIGHTS_SHA])
        self.assertEqual([p.name for p in (repository / "snapshots").iterdir()], ["0" * 40])
        self.assertFalse((repository / "refs/main").exists())
        self.assertEqual(self.listed(), [])

    def test_add_again_checks_the_files_and_mends_a_damaged_one(self):
        self.assertEqual(self.run_models("add", NAME).returncode, 0)
        blob = self.cache / "models--openai--whisper-fake/blobs" / WEIGHTS_SHA
        damaged = bytearray(blob.read_bytes())
        damaged[10] ^= 1
        blob.write_bytes(damaged)
        (self.state / "requests.log").write_text("")
        done = self.run_models("add", NAME)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(blob.read_bytes(), WEIGHTS)
        gets = [r["path"] for r in self.requests() if r["method"] == "GET" and "/resolve/" in r["path"]]
        self.assertEqual([p.rsplit("/", 1)[1] for p in gets], ["model.safetensors"])

    def test_usage(self):
        self.assertEqual(self.run_models("--help").returncode, 0)
        self.assertIn("tuvane-models add NAME", self.run_models("--help").stdout)
        for args in ([], ["list", "--yaml"], ["add"], ["fetch", NAME]):
            with self.subTest(args=args):
                done = self.run_models(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn("usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
