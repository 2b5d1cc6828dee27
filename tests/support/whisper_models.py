"""Whisper models for the end-to-end tests, from where scripts/test.sh fetched
them (the standard hub cache, scripts/fetch-models.sh), never from the network.

A test gets a private hub cache that holds only the models it names, so that
whatever else the machine has installed does not change which model serves a
locale, and empty data folders beside it. The copy is made of hard links
(a copy where the cache is on another file system), in the standard layout:
models--ORG--NAME/ with refs/main, snapshots/REV/ linking to blobs/.
"""
import os
import shutil
from pathlib import Path


def standard_hub_cache():
    """The hub cache as the standard client finds it."""
    if os.environ.get("HF_HUB_CACHE"):
        return Path(os.environ["HF_HUB_CACHE"])
    if os.environ.get("HF_HOME"):
        return Path(os.environ["HF_HOME"]) / "hub"
    cache = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(cache) / "huggingface" / "hub"


def cache_folder(name):
    return "models--" + name.replace("/", "--")


def snapshot(cache, name):
    """The snapshot folder that refs/main names, or None."""
    ref = Path(cache) / cache_folder(name) / "refs" / "main"
    if not ref.is_file():
        return None
    return ref.parent.parent / "snapshots" / ref.read_text().strip()


def installed_snapshot(name):
    """The model's snapshot in the standard cache; a missing model is an
    error that names the command that fetches it."""
    found = snapshot(standard_hub_cache(), name)
    if found is None or not (found / "model.safetensors").exists():
        raise RuntimeError(f"{name} is not in the hub cache {standard_hub_cache()}: "
                           f"run bash scripts/fetch-models.sh {name}")
    return found


def _copy_tree(source, target):
    try:
        shutil.copytree(source, target, symlinks=True, copy_function=os.link)
    except OSError:
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(source, target, symlinks=True)


def model_env(folder, models=()):
    """HF_HUB_CACHE, HF_HOME and XDG_DATA_HOME for a run that finds exactly
    `models` (repository names) in its hub cache and nothing in its data
    folder; the folders are made under `folder`."""
    folder = Path(folder)
    cache = folder / "hub-cache"
    cache.mkdir(parents=True, exist_ok=True)
    for name in models:
        installed_snapshot(name)
        _copy_tree(standard_hub_cache() / cache_folder(name), cache / cache_folder(name))
    (folder / "data").mkdir(exist_ok=True)
    return {"HF_HUB_CACHE": str(cache), "HF_HOME": str(folder / "hf-home"),
            "XDG_DATA_HOME": str(folder / "data")}


def user_folder_model(data_folder, name):
    """DATA/tuvane/models/ORG/NAME, where a user keeps a model of their own."""
    return Path(data_folder) / "tuvane" / "models" / name
