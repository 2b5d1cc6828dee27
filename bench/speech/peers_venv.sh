#!/usr/bin/env bash
# Makes the Python that whisper_trial.py's peers run in, once: a venv with
# transformers and torch from PyPI (the reference, whisper_reference.py), and
# prints its python for --reference. Downloads go through the environment as
# it is (HF_HUB_* and pip's own settings are passed on untouched).
#
#   bench/speech/peers_venv.sh [VENV]   (default build/speech-bench/peers-venv)
set -euo pipefail
venv=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/speech-bench/peers-venv}
if ! "$venv/bin/python" -c "import transformers, torch" 2>/dev/null; then
  echo "peers: making $venv (pip install transformers torch)" >&2
  mkdir -p "$(dirname "$venv")"
  python3 -m venv "$venv"
  "$venv/bin/pip" install --quiet transformers torch >&2
fi
echo "$venv/bin/python"
