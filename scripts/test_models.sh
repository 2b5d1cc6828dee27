#!/usr/bin/env bash
# Fetches the models the tests read into the standard Hugging Face hub cache
# (HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub), as a user
# would: the standard client (huggingface_hub from PyPI, in a virtual
# environment of its own), by repository name, with the environment's
# HF_HUB_* variables.
#
#   scripts/test_models.sh
#
# Idempotent: a model whose snapshot holds every file the engine reads is not
# asked for again. scripts/test.sh and scripts/sanitize.sh run it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh

models=(openai/whisper-tiny)
needed=(config.json generation_config.json vocab.json added_tokens.json model.safetensors)
cache=${HF_HUB_CACHE:-${HF_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/huggingface}/hub}
client=${XDG_CACHE_HOME:-$HOME/.cache}/tuvane/hub-client

complete() {
  local folder=$cache/models--${1//\//--} revision file
  revision=$(cat "$folder/refs/main" 2>/dev/null) || return 1
  for file in "${needed[@]}"; do
    [[ -s $folder/snapshots/$revision/$file ]] || return 1
  done
}

missing=()
for model in "${models[@]}"; do
  complete "$model" || missing+=("$model")
done
((${#missing[@]})) || exit 0

if [[ ! -x $client/bin/hf ]]; then
  say "test models: installing the hub client into $client"
  python3 -m venv "$client"
  run_stage "hub client" '^(Collecting|Installing)' "$client/bin/pip" install --quiet huggingface_hub
  rm -f "$STAGE_LOG"
fi
for model in "${missing[@]}"; do
  say "test models: fetching $model into $cache"
  run_stage "${model##*/}" '(Fetching|Downloading)' "$client/bin/hf" download "$model"
  rm -f "$STAGE_LOG"
  say "test models: $model fetched in $(duration "$STAGE_SECONDS")"
done
