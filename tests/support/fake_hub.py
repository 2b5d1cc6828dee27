"""A small model hub on loopback for the tests of tuvane-models: the part of
the Hugging Face hub's HTTP interface that a download uses, over a folder of
repositories (REPOS/ORG/NAME/FILE), with faults a test switches on.

  GET  /api/models/ORG/NAME/revision/main   {"id", "sha", "siblings": [{"rfilename"}]}
  HEAD /ORG/NAME/resolve/REV/FILE           ETag: the file's SHA-256 (.safetensors, as LFS
                                            files) or git blob SHA-1; X-Repo-Commit
  GET  /ORG/NAME/resolve/REV/FILE           the file, with Range: bytes=N-

Faults come from DIR/faults.json, read at every request (a missing file means
none); every request is logged to DIR/requests.log as one JSON line:

  {"status": {"ORG/NAME": 403}}                 the API's answer for that repository
  {"wrong_bytes": ["ORG/NAME/FILE"]}            one byte of the file changed (its ETag not)
  {"cut_once": {"ORG/NAME/FILE": 4096}}         the first GET closes after that many bytes
  {"slow": {"ORG/NAME/FILE": 0.02}}             seconds of pause per 16 KiB sent
  {"siblings": {"ORG/NAME": ["../evil.json"]}}  extra file names in the listing
  {"renamed": {"OLD/NAME": "ORG/NAME"}}       files of OLD/NAME redirect (307, relative) to ORG/NAME's
  {"redirect": true}                            LFS files redirect to http://127.0.0.1:PORT/lfs/SHA256
                                                (another host than "localhost" to a client), with
                                                X-Linked-Etag and X-Linked-Size, as the hub does
"""
import argparse
import hashlib
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import unquote

CHUNK = 16 * 1024


def commit_of(folder):
    """A stable 40-hex revision for a repository folder's contents."""
    digest = hashlib.sha1()
    for path in sorted(folder.iterdir()):
        digest.update(path.name.encode() + b"\0" + path.read_bytes())
    return digest.hexdigest()


def etag_of(path):
    data = path.read_bytes()
    if path.name.endswith(".safetensors"):
        return hashlib.sha256(data).hexdigest()
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


class Hub(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    repos = Path()
    state = Path()
    cuts_done = set()
    lock = threading.Lock()

    def log_message(self, *_):
        pass

    def faults(self):
        try:
            return json.loads((self.state / "faults.json").read_text())
        except (FileNotFoundError, json.JSONDecodeError):
            return {}

    def log(self, status):
        entry = {"method": self.command, "path": self.path, "status": status,
                 "range": self.headers.get("Range"), "authorization": self.headers.get("Authorization"),
                 "host": self.headers.get("Host")}
        with self.lock, open(self.state / "requests.log", "a") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=()):
        self.log(status)
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self.route()

    def do_HEAD(self):
        self.route()

    def route(self):
        path = unquote(self.path.split("?")[0])
        faults = self.faults()
        if path.startswith("/api/models/") and path.endswith("/revision/main"):
            return self.listing(path[len("/api/models/"):-len("/revision/main")], faults)
        if path.startswith("/lfs/"):
            return self.lfs(path[len("/lfs/"):], faults)
        renamed = faults.get("renamed", {})
        for old, new in renamed.items():
            if path.startswith(f"/{old}/resolve/"):
                return self.answer(307, b"", [("Location", path.replace(f"/{old}/", f"/{new}/", 1))])
        parts = path.strip("/").split("/")
        if len(parts) >= 5 and parts[2] == "resolve":
            return self.resolve("/".join(parts[:2]), "/".join(parts[4:]), faults)
        return self.answer(404, b'{"error":"Not found"}')

    def repository(self, name):
        folder = self.repos / name
        if ".." in name.split("/") or not folder.is_dir():
            return None
        return folder

    def listing(self, name, faults):
        status = faults.get("status", {}).get(name)
        folder = self.repository(name)
        if status or folder is None:
            return self.answer(status or 404, json.dumps({"error": "Repository not found"}).encode(),
                               [("X-Error-Code", "RepoNotFound")])
        names = sorted(p.name for p in folder.iterdir()) + faults.get("siblings", {}).get(name, [])
        body = {"id": name, "sha": commit_of(folder), "siblings": [{"rfilename": n} for n in names]}
        return self.answer(200, json.dumps(body).encode(), [("Content-Type", "application/json")])

    def resolve(self, name, file_name, faults):
        folder = self.repository(name)
        path = folder / file_name if folder else None
        if path is None or ".." in file_name.split("/") or not path.is_file():
            return self.answer(404, b'{"error":"Entry not found"}', [("X-Error-Code", "EntryNotFound")])
        etag, size = etag_of(path), path.stat().st_size
        common = [("X-Repo-Commit", commit_of(folder)), ("Accept-Ranges", "bytes")]
        if faults.get("redirect") and path.name.endswith(".safetensors"):
            return self.answer(302, b"", common + [
                ("Location", f"http://127.0.0.1:{self.server.server_address[1]}/lfs/{etag}"),
                ("X-Linked-Etag", f'"{etag}"'),
                ("X-Linked-Size", str(size)), ("ETag", '"not-the-file"')])
        return self.send_file(f"{name}/{file_name}", path, etag, common, faults)

    def lfs(self, sha, faults):
        for path in self.repos.glob("*/*/*.safetensors"):
            if etag_of(path) == sha:
                name = "/".join(path.relative_to(self.repos).parts[:2])
                return self.send_file(f"{name}/{path.name}", path, sha, [], faults)
        return self.answer(404)

    def send_file(self, key, path, etag, headers, faults):
        data = bytearray(path.read_bytes())
        if key in faults.get("wrong_bytes", []):
            data[len(data) // 2] ^= 0xFF
        start, status = 0, 200
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[len("bytes="):-1])
            if start >= len(data):
                return self.answer(416, b"", [("Content-Range", f"bytes */{len(data)}")])
            status = 206
            headers = headers + [("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")]
        self.log(status)
        self.send_response(status)
        for name, value in headers + [("ETag", f'"{etag}"'), ("Content-Length", str(len(data) - start))]:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return None
        cut = faults.get("cut_once", {}).get(key)
        with self.lock:
            cutting = cut is not None and self.command == "GET" and key not in self.cuts_done
            if cutting:
                self.cuts_done.add(key)
        end = min(len(data), start + cut) if cutting else len(data)
        pause = faults.get("slow", {}).get(key, 0)
        for offset in range(start, end, CHUNK):
            self.wfile.write(data[offset:min(end, offset + CHUNK)])
            if pause:
                self.wfile.flush()
                time.sleep(pause)
        if cutting:
            self.close_connection = True
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="state: port, faults.json, requests.log")
    parser.add_argument("--repos", required=True, help="REPOS/ORG/NAME/FILE")
    args = parser.parse_args()
    Hub.repos, Hub.state = Path(args.repos).resolve(), Path(args.dir)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Hub)
    server.daemon_threads = True
    port_file = Hub.state / "port"
    (Hub.state / "port.new").write_text(str(server.server_address[1]))
    os.replace(Hub.state / "port.new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
