"""tuvane-models add against the real hub: openai/whisper-tiny (151 MB)
into the hub cache that the environment names (HF_HUB_CACHE, HF_HOME or the
default), which scripts/fetch-models.sh and the speech suites share, so a
model already there is checked, not fetched again. The environment's HF_HUB_*
variables are passed on as they are."""
import json
import os
import subprocess
import unittest
from pathlib import Path

PROGRAM = os.environ.get("TUVANE_MODELS", "build/speech/models/tuvane-models")
NAME = "openai/whisper-tiny"


class RealHubTest(unittest.TestCase):
    def test_add_whisper_tiny_then_list_shows_it(self):
        done = subprocess.run([PROGRAM, "add", NAME], capture_output=True, text=True, timeout=840)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith(f"installed {NAME} ("), done.stdout)
        listed = subprocess.run([PROGRAM, "list", "--json"], capture_output=True, text=True,
                                timeout=60, check=True).stdout
        models = {m["name"]: m for m in map(json.loads, listed.splitlines()) if m["place"] == "hub-cache"}
        model = models[NAME]
        self.assertEqual(len(model["languages"]), 99)
        self.assertEqual(model["languages"][:3], ["en", "zh", "de"])
        snapshot = Path(model["folder"])
        self.assertEqual(snapshot.parent.parent.name, "models--openai--whisper-tiny")
        self.assertEqual((snapshot.parent.parent / "refs/main").read_text(), snapshot.name)
        weights = snapshot / "model.safetensors"
        self.assertTrue(os.readlink(weights).startswith("../../blobs/"))
        self.assertEqual(weights.stat().st_size, 151061672)
        self.assertFalse((snapshot / "pytorch_model.bin").exists())


if __name__ == "__main__":
    unittest.main()
