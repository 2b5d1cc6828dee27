/*
 * Installs a model in the cache in stages, so that what readers look up appears last. addModel
 * gets the file list from the hub, makes the folders and checks the free space, then hands each
 * file to ensureBlob, which holds that file's lock while fetchBlob downloads, verifies and renames
 * it. The snapshot links and then refs/main follow once the last file is in place. Errors travel
 * as strings: an empty one means go on, and addModel returns the first that is not. A transfer
 * that breaks off leaves its partial file, from which a later run resumes.
 */
#include "speech/models/model_download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "speech/models/download_progress.h"
#include "speech/models/file_digest.h"
#include "speech/models/remote_model.h"
#include "speech/models/repository_name.h"

namespace fs = std::filesystem;

namespace speech::models {
namespace {

// Retries of a transfer that broke off, each from where the last one stopped.
constexpr int maxAttempts = 5;

// Makes a folder of the model's, refusing one that is a link: a link could
// lead the files anywhere on the disk.
std::string makeOwnFolder(const fs::path& folder) {
  // symlink_status looks at the link itself, where status would follow it and report the target. A
  // folder that does not exist yet passes and is created; one that already exists is no error for
  // create_directories.
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(folder, error))) {
    return "refusing " + folder.string() + ": it is a link, not a folder of the cache";
  }
  fs::create_directories(folder, error);
  if (error) return "cannot make " + folder.string() + ": " + error.message();
  return {};
}

// EDQUOT is a used-up disk quota, which stops the write just as a full disk does.
std::string writeError(int error, const fs::path& file) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full: cannot write " + file.string();
  return "cannot write " + file.string() + ": " + std::system_category().message(error);
}

// The size is compared first, so a file of the wrong length is turned down without reading it
// through for its hash.
bool verified(const RemoteFile& file, const fs::path& blob) {
  std::error_code error;
  if (fs::file_size(blob, error) != file.size || error) return false;
  return digestLike(file.etag, blob) == file.etag;
}

// Bytes still to fetch, and whether the disk holds them.
std::string checkSpace(const fs::path& blobs, const RemoteModel& model) {
  std::uint64_t needed = 0;
  for (const RemoteFile& file : model.files) {
    std::error_code error;
    if (fs::exists(blobs / file.etag, error)) continue;
    std::uint64_t partial = fs::file_size(blobs / (file.etag + ".incomplete"), error);
    // A file of 100 bytes with 30 already in its partial adds 70. The min keeps an oversized
    // partial from wrapping the unsigned subtraction; it adds 0.
    needed += file.size - std::min(file.size, error ? 0 : partial);
  }
  struct statvfs disk {};
  // When the free space cannot be read the download goes ahead, and a disk that fills up is then
  // reported through the reply's writeError.
  if (statvfs(blobs.c_str(), &disk) != 0) return {};
  std::uint64_t available = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (needed <= available) return {};
  return "the disk is full: " + readableSize(needed) + " to download, " + readableSize(available) +
         " free in " + blobs.string();
}

// Fetches one file into blobs/ETAG.incomplete, resuming, then verifies it and
// moves it to blobs/ETAG.
std::string fetchBlob(HubClient& hub, const std::string& repository, const RemoteModel& model,
                      const RemoteFile& file, const fs::path& blobs,
                      const ProgressCallback& progress) {
  fs::path blob = blobs / file.etag;
  fs::path partial = blobs / (file.etag + ".incomplete");
  std::string path = "/" + repository + "/resolve/" + model.revision + "/" + file.name;
  std::error_code error;
  std::string lastBreak;
  for (int attempt = 0; attempt < maxAttempts; ++attempt) {
    // The size before the attempt is what later tells a transfer that made progress from one that
    // did not.
    std::uint64_t before = fs::exists(partial, error) ? fs::file_size(partial, error) : 0;
    // A partial that already has all its bytes, say from a run stopped before the rename, needs no
    // request: the made-up 206 reply leads straight to the verification. An empty partial still
    // goes to the hub.
    DownloadReply reply = before >= file.size && before > 0 ? DownloadReply{206, {}, 0, false}
                                                            : hub.download(path, partial, progress);
    if (reply.writeError != 0) return writeError(reply.writeError, partial);
    if (reply.unreachable)
      return "cannot reach " + hub.settings().endpoint + ": " + reply.transportError;
    // 416 means the server has nothing at the range asked for, so it is not an error yet; the size
    // and hash checks below decide.
    if (reply.transportError.empty() && reply.status != 200 && reply.status != 206 &&
        reply.status != 416) {
      return replyError(HttpReply{reply.status, {}, {}, {}, false}, hub.settings().endpoint,
                        repository + ": " + file.name);
    }
    std::uint64_t now = fs::file_size(partial, error);
    // Retries are only for transfers that move forward. If the connection broke and the file did
    // not grow, the loop ends here and the partial is left for a later run.
    if (!reply.transportError.empty() && now <= before) {
      return repository + ": " + file.name + ": the download broke off: " + reply.transportError;
    }
    // With a size of 100, going from 30 to 60 bytes earns another attempt that asks for the rest.
    // A short file that did not grow, though the reply had no transport error, falls through to
    // the mismatch below.
    if (now < file.size && now > before) {
      lastBreak = reply.transportError.empty() ? "the file ended early" : reply.transportError;
      continue;
    }
    // The partial is removed on a mismatch, since a later run would otherwise resume from the
    // wrong bytes.
    if (now != file.size || !verified(file, partial)) {
      fs::remove(partial, error);
      return repository + ": " + file.name + " does not match the hub's hash " + file.etag +
             ": refused (nothing installed)";
    }
    // Both names are in the same folder, so the rename puts the whole verified file in place in
    // one step.
    fs::rename(partial, blob, error);
    if (error) return "cannot move " + partial.string() + ": " + error.message();
    return {};
  }
  // Reached when each of the attempts made the file longer but none completed it.
  return repository + ": " + file.name + ": the download kept breaking off: " + lastBreak;
}

// The standard client's lock of one file's download,
// CACHE/.locks/models--ORG--NAME/ETAG.lock: two downloads of the same file,
// ours or the client's, never write it at the same time.
class DownloadLock {
 public:
  // flock without LOCK_NB waits until another holder lets go, so a second run pauses here instead
  // of failing. O_CLOEXEC keeps a program started by this process from inheriting the descriptor
  // and with it the lock.
  explicit DownloadLock(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    descriptor_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ >= 0 && flock(descriptor_, LOCK_EX) != 0) {
      close(descriptor_);
      descriptor_ = -1;
    }
  }
  ~DownloadLock() {
    // Closing the descriptor releases the lock. The lock file itself stays, because deleting it
    // would let two processes lock different files under the same name.
    if (descriptor_ >= 0) close(descriptor_);
  }
  // A copy would close the same descriptor a second time.
  DownloadLock(const DownloadLock&) = delete;
  DownloadLock& operator=(const DownloadLock&) = delete;
  bool held() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

// Makes blobs/ETAG a verified copy of the file: kept when it matches,
// fetched (again) when it is missing or damaged.
std::string ensureBlob(HubClient& hub, const std::string& repository, const RemoteModel& model,
                       const RemoteFile& file, const fs::path& locks, const fs::path& blobs,
                       const ProgressCallback& progress) {
  // The lock is taken before looking for the blob, so a file that another process finished during
  // the wait is found and not fetched again. It is held until the function returns.
  DownloadLock lock(locks / (file.etag + ".lock"));
  if (!lock.held()) return "cannot lock " + (locks / (file.etag + ".lock")).string();
  std::error_code error;
  if (fs::exists(blobs / file.etag, error) && !verified(file, blobs / file.etag)) {
    fs::remove(blobs / file.etag, error);
  }
  if (fs::exists(blobs / file.etag, error)) return {};
  return fetchBlob(hub, repository, model, file, blobs, progress);
}

// The suffix of a file made to be renamed into place: one of this process's,
// so that two runs at once never take each other's.
std::string freshSuffix() { return ".tuvane-new-" + std::to_string(getpid()); }

// Points snapshots/REV/FILE at ../../blobs/ETAG, replacing what was there.
std::string linkSnapshot(const fs::path& snapshot, const RemoteFile& file) {
  fs::path link = snapshot / file.name;
  fs::path fresh = snapshot / (file.name + freshSuffix());
  std::error_code error;
  // A leftover of an earlier process with the same id would make create_symlink fail, as it does
  // not overwrite.
  fs::remove(fresh, error);
  // The target is relative to the snapshot folder, so the links still work when the whole cache is
  // moved.
  fs::create_symlink(fs::path("../../blobs") / file.etag, fresh, error);
  if (!error) fs::rename(fresh, link, error);
  if (error) return "cannot link " + link.string() + ": " + error.message();
  return {};
}

std::string writeMainRef(const fs::path& refs, const std::string& revision) {
  fs::path fresh = refs / ("main" + freshSuffix());
  {
    // The inner block closes the stream before the rename, so a reader of refs/main finds the old
    // revision or the new one, not a half-written one.
    std::ofstream out(fresh, std::ios::trunc);
    out << revision;
    if (!out.flush()) return writeError(errno, fresh);
  }
  std::error_code error;
  fs::rename(fresh, refs / "main", error);
  if (error) return "cannot write " + (refs / "main").string() + ": " + error.message();
  return {};
}

}  // namespace

std::string addModel(HubClient& hub, const fs::path& cache, const std::string& repository,
                     std::FILE* log) {
  RemoteResult remote = remoteModel(hub, repository);
  if (!remote.model) return remote.error;
  const RemoteModel& model = *remote.model;
  fs::path folder = cache / cacheFolderName(repository);
  fs::path blobs = folder / "blobs";
  fs::path snapshot = folder / "snapshots" / model.revision;
  // Parents come before their children, so each folder is checked for being a link before anything
  // is made inside it.
  for (const fs::path& own : {cache, folder, blobs, folder / "snapshots", folder / "refs"}) {
    if (std::string problem = makeOwnFolder(own); !problem.empty()) return problem;
  }
  // The blobs folder must exist by now, because statvfs asks about the disk that holds it.
  if (std::string full = checkSpace(blobs, model); !full.empty()) return full;
  std::uint64_t total = 0;
  for (const RemoteFile& file : model.files) total += file.size;
  DownloadProgress progress(log, repository, total);
  std::uint64_t done = 0;
  fs::path locks = cache / ".locks" / cacheFolderName(repository);
  for (const RemoteFile& file : model.files) {
    // The callback receives the bytes of the current file only, so the finished files are added:
    // after one of 100 bytes, 20 bytes of the next report 120.
    auto report = [&](std::uint64_t onDisk) { progress.update(done + onDisk); };
    std::string problem = ensureBlob(hub, repository, model, file, locks, blobs, report);
    if (!problem.empty()) {
      progress.finish();
      return problem;
    }
    done += file.size;
    // A blob that was kept makes no calls to the callback, so its size is counted here.
    progress.update(done);
  }
  progress.finish();
  // The snapshot folder is made only now, so a failed download leaves no new, empty snapshot
  // behind.
  if (std::string problem = makeOwnFolder(snapshot); !problem.empty()) return problem;
  for (const RemoteFile& file : model.files) {
    if (std::string problem = linkSnapshot(snapshot, file); !problem.empty()) return problem;
  }
  // Comes last because it names the snapshot: until every link is made, refs/main keeps its former
  // value.
  return writeMainRef(folder / "refs", model.revision);
}

}  // namespace speech::models
