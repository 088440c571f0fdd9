// placement: target directories held as descriptors, files written beside
// their targets and renamed into place, and the threads that write small
// files while the copy worker decodes the next ones (see placement.h).
// Target names come from the setup script; a name is only ever created,
// renamed or removed inside the directory its target names, through that
// directory's descriptor, and a directory below the destination is reached
// from the destination's descriptor without following a link.
#include "setup/placement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cx.h"
#include "dos/beneath.h"
#include "dos/dos.h"
#include "setup/state.h"
#include "setup/transaction.h"

namespace {

// Files up to this size are gathered in memory and written by the writing
// threads; larger ones are written as they are decoded.
constexpr size_t SMALL_FILE_LIMIT = 1 << 20;
// Bytes gathered for the writing threads at most at one time.
constexpr size_t BYTES_IN_FLIGHT = 64 << 20;
constexpr unsigned WRITING_THREADS = 3;
// Files go to the writing threads in batches of at most this many files or
// bytes: one journal write and one hand-over for each batch, not each file.
constexpr size_t BATCH_FILES = 64;
constexpr size_t BATCH_BYTES = 4 << 20;
// Target directories held open at most; more are closed and opened again.
constexpr size_t HELD_DIRECTORIES = 256;

enum class Kind : unsigned char { Missing, File, Directory, Other };

// One target directory, looked up and opened once.
struct Directory {
  std::string host;
  int fd = -1;
  bool listed = false;
  bool heldBefore = false;  // held earlier in this run (files may have been placed in it)
  bool used = false;  // journaled as holding this run's temporary files
  std::unordered_map<std::string, Kind> names;
};

// A file being written in its target's directory: without a name
// (O_TMPFILE) where the file system allows it, so that a run killed while
// writing leaves nothing behind, else under a temporary name of this run.
struct Output {
  int fd = -1;
  std::string temporary;  // empty for a file without a name
};

// A file on its way: gathered in memory (small) or written to its output.
struct QsPlacingFile {
  Directory *directory = nullptr;
  std::string label;  // what messages call it
  std::string name;
  bool replace = false;
  mode_t permission = 0644;
  time_t when = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  bool small = false;
  std::string bytes;  // small files
  Output output;      // large files
  bool failed = false;
};

// What a writing thread does with a gathered file.
struct Job {
  int directory;
  std::string label, name, temporary, backup, bytes;
  mode_t permission;
  time_t when;
};

Kind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG: return Kind::File;
    case DT_DIR: return Kind::Directory;
    default: return Kind::Other;
  }
}

// Reads the names of a directory (its own descriptor stays where it is).
void ListNames(Directory *directory) {
  directory->listed = true;
  // Made by this run and not held before: still empty.
  if (!directory->heldBefore && QsCreatedDirectory(directory->host)) return;
  int copy = dup(directory->fd);
  DIR *listing = copy >= 0 ? fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) close(copy);
    return;
  }
  rewinddir(listing);
  while (dirent *entry = readdir(listing)) {
    Kind kind = KindOf(entry->d_type);
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status;
      kind = fstatat(directory->fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ? Kind::Other
             : S_ISDIR(status.st_mode)                                             ? Kind::Directory
             : S_ISREG(status.st_mode)                                             ? Kind::File
                                                                                    : Kind::Other;
    }
    directory->names[entry->d_name] = kind;
  }
  closedir(listing);
}

bool WriteAll(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t wrote = write(fd, bytes, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    count -= static_cast<size_t>(wrote);
  }
  return true;
}

bool Stamp(int fd, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  return futimens(fd, times) == 0;
}

// Opens a new file in directory, without a name when it can (temporary
// otherwise names it); output.fd is -1 when neither can be made.
Output OpenOutput(int directory, const std::string &temporary, mode_t permission) {
  Output output;
  output.fd = openat(directory, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, permission);
  if (output.fd >= 0) return output;
  output.temporary = temporary;
  output.fd = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permission);
  return output;
}

// Closes an output that will not be placed, and removes its name.
void DropOutput(Output *output, int directory) {
  if (output->fd >= 0) close(output->fd);
  output->fd = -1;
  if (!output->temporary.empty()) unlinkat(directory, output->temporary.c_str(), 0);
}

// Renames temporary to name in directory unless name exists; where the
// file system cannot tell (no RENAME_NOREPLACE), a plain rename.
bool RenameIfFree(int directory, const std::string &temporary, const std::string &name) {
  if (renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  return errno == EINVAL && renameat(directory, temporary.c_str(), directory, name.c_str()) == 0;
}

// Puts a written output in place of name and closes it: the old file is
// moved to backup first (when there is a backup); then a file without a
// name is linked there, a named one renamed there, neither over a name (one
// that appeared since the directory was read fails the file). False, with
// the old file back and the output gone, on failure.
bool PlaceOutput(Output *output, int directory, const std::string &name, const std::string &backup) {
  bool named = !output->temporary.empty();
  bool closed = !named || close(std::exchange(output->fd, -1)) == 0;
  bool moved = closed && (backup.empty() || renameat(directory, name.c_str(), directory, backup.c_str()) == 0 ||
                          errno == ENOENT);
  std::string self = "/proc/self/fd/" + std::to_string(output->fd);
  bool placed = moved && (named ? RenameIfFree(directory, output->temporary, name)
                                : linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
  if (moved && !placed && !backup.empty()) renameat(directory, backup.c_str(), directory, name.c_str());
  if (!placed) {
    DropOutput(output, directory);
    return false;
  }
  return named || close(std::exchange(output->fd, -1)) == 0;
}

// The held directories and the writing threads.
class Placement {
 public:
  ~Placement() { Stop(); }

  // The held directory of a local name; NULL when it cannot be opened.
  Directory *DirectoryOf(const std::string &local) {
    auto found = directories_.find(local);
    if (found != directories_.end()) return found->second.get();
    if (directories_.size() >= HELD_DIRECTORIES) CloseDirectories();
    char host[DOS_PATH_SIZE];
    if (dos_HostPath(local.c_str(), host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return nullptr;
    int fd = OpenTargetDirectory(host);
    if (fd < 0) return nullptr;
    auto directory = std::make_unique<Directory>();
    directory->host = QsCanonicalPath(host);  // as the journal and the manifest name it
    directory->fd = fd;
    directory->heldBefore = !held_.insert(directory->host).second;
    Directory *kept = directory.get();
    directories_[local] = std::move(directory);
    return kept;
  }

  // Gathers a file for the writing threads; a batch goes to them whole, once
  // its records are in the journal (one write for the batch).
  void Hand(Job job) {
    batchBytes_ += job.bytes.size();
    batch_.push_back(std::move(job));
    if (batch_.size() >= BATCH_FILES || batchBytes_ >= BATCH_BYTES) HandBatch();
  }

  // Hands the files gathered so far to the writing threads.
  void HandBatch() {
    if (batch_.empty()) return;
    QsJournalWriteHeld();
    std::unique_lock<std::mutex> hold(lock_);
    Start();
    room_.wait(hold, [&] { return inFlight_ == 0 || inFlight_ + batchBytes_ <= BYTES_IN_FLIGHT; });
    inFlight_ += batchBytes_;
    pending_ += batch_.size();
    batches_.push_back(std::move(batch_));
    batch_.clear();
    batchBytes_ = 0;
    work_.notify_one();
  }

  void Wait() {
    HandBatch();
    std::unique_lock<std::mutex> hold(lock_);
    room_.wait(hold, [&] { return pending_ == 0; });
  }

  bool Failed(std::string *name) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failures_.empty()) return false;
    *name = failures_.front();
    failures_.clear();
    return true;
  }

  // A failure stays to be taken by Failed.
  void Close() { CloseDirectories(); }

 private:
  void Start() {
    if (!threads_.empty()) return;
    for (unsigned i = 0; i < WRITING_THREADS; ++i) threads_.emplace_back([this] { Serve(); });
  }

  // Once every handed file is written: the directories' descriptors are closed.
  void CloseDirectories() {
    Wait();
    for (auto &[local, directory] : directories_) close(directory->fd);
    directories_.clear();
    if (root_ >= 0) close(root_);
    root_ = -1;
    rootPath_.clear();
  }

  // A target directory below the destination is reached from the
  // destination's descriptor without following a link (someone who can write
  // there cannot turn a folder into a way out); any other is opened as the
  // script names it.
  int OpenTargetDirectory(const std::string &host) {
    char destination[DOS_PATH_SIZE];
    if (root_ < 0 && dos_HostPath(dest, destination, sizeof destination, DOS_RESOLVE_EXISTING) == 0 &&
        (root_ = dos_OpenHeldDir(destination)) >= 0)
      rootPath_ = destination;
    if (root_ >= 0 && host == rootPath_) return dup(root_);
    std::string prefix = rootPath_ == "/" ? "/" : rootPath_ + "/";
    if (root_ >= 0 && host.compare(0, prefix.size(), prefix) == 0)
      return dos_OpenDirBeneath(root_, host.c_str() + prefix.size(), false);
    return dos_OpenHeldDir(host.c_str());
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      work_.notify_all();
    }
    for (std::thread &thread : threads_) thread.join();
    threads_.clear();
  }

  void Serve() {
    for (;;) {
      std::vector<Job> batch;
      {
        std::unique_lock<std::mutex> hold(lock_);
        work_.wait(hold, [&] { return stopping_ || !batches_.empty(); });
        if (batches_.empty()) return;
        batch = std::move(batches_.front());
        batches_.pop_front();
      }
      std::vector<std::string> failed;
      size_t bytes = 0;
      for (const Job &job : batch) {
        if (!Write(job)) failed.push_back(job.label);
        bytes += job.bytes.size();
      }
      std::lock_guard<std::mutex> hold(lock_);
      failures_.insert(failures_.end(), failed.begin(), failed.end());
      inFlight_ -= bytes;
      pending_ -= batch.size();
      room_.notify_all();
    }
  }

  static bool Write(const Job &job) {
    Output output = OpenOutput(job.directory, job.temporary, job.permission);
    if (output.fd < 0) return false;
    if (!WriteAll(output.fd, job.bytes.data(), job.bytes.size()) || !Stamp(output.fd, job.when)) {
      DropOutput(&output, job.directory);
      return false;
    }
    return PlaceOutput(&output, job.directory, job.name, job.backup);
  }

  std::unordered_map<std::string, std::unique_ptr<Directory>> directories_;
  std::unordered_set<std::string> held_;  // every directory held in this run, by host path
  int root_ = -1;  // the destination, held while files are placed below it
  std::string rootPath_;
  std::mutex lock_;
  std::condition_variable work_, room_;
  std::deque<std::vector<Job>> batches_;  // handed to the writing threads
  std::vector<Job> batch_;                // being gathered by the decoding thread
  size_t batchBytes_ = 0;
  std::vector<std::thread> threads_;
  std::vector<std::string> failures_;
  size_t inFlight_ = 0;
  size_t pending_ = 0;
  bool stopping_ = false;
};

Placement placement;

std::string RunName(const char *suffix) {
  return "." + QsTransactionRun() + "-" + std::to_string(QsNextSerial()) + suffix;
}

// Journals the directory as holding temporary files of this run, once
// (before its first temporary file: at once, or with the batch that makes it).
void UseDirectory(Directory *directory, bool held = false) {
  if (directory->used) return;
  directory->used = true;
  if (held) QsJournalHold(QsJournalRecord{QsJournalKind::Used, directory->host});
  else QsJournalAdd(QsJournalRecord{QsJournalKind::Used, directory->host});
}

// Journals the file about to be put in place: new, or replacing the file
// there. A file for the writing threads is written to the journal with its
// batch, before the batch is handed on.
std::string JournalPlacing(const QsPlacingFile &file) {
  std::string path = file.directory->host + "/" + file.name;
  std::string backup = file.replace ? RunName(".old") : std::string();
  QsJournalRecord record{file.replace ? QsJournalKind::Replace : QsJournalKind::New, path, backup};
  record.size = file.size;
  record.crc = file.crc;
  if (file.small) QsJournalHold(record);
  else QsJournalAdd(record);
  QsNotePlacedFile(path, file.size, file.crc);
  file.directory->names[file.name] = Kind::File;
  return backup;
}

}  // namespace

struct QsPlacing : QsPlacingFile {};

QsPlaceStart QsPlaceBegin(const char *target, const char *name, bool keep, uint64_t size, mode_t permission,
                          time_t when, QsPlacing **placing) {
  *placing = nullptr;
  std::string local = target != nullptr ? target : "";
  size_t separator = local.find_last_of("\\/");
  if (separator == std::string::npos || separator + 1 == local.size()) return QS_PLACE_FAILED;
  std::string parent = local.substr(0, separator == 0 || (separator == 2 && local[1] == ':') ? separator + 1 : separator);
  Directory *directory = placement.DirectoryOf(parent);
  if (directory == nullptr) return QS_PLACE_FAILED;
  if (!directory->listed) ListNames(directory);
  std::string base = local.substr(separator + 1);
  auto found = directory->names.find(base);
  Kind existing = found != directory->names.end() ? found->second : Kind::Missing;
  if (existing != Kind::Missing && keep) return QS_PLACE_KEPT;
  if (existing == Kind::Directory) return QS_PLACE_FAILED;
  auto file = std::make_unique<QsPlacing>();
  file->directory = directory;
  file->label = name != nullptr ? name : local;
  file->name = base;
  file->replace = existing != Kind::Missing;
  file->permission = permission;
  file->when = when;
  file->small = size <= SMALL_FILE_LIMIT;
  if (file->small) {
    file->bytes.reserve(size);
  } else {
    UseDirectory(directory);
    file->output = OpenOutput(directory->fd, RunName(".new"), permission);
    if (file->output.fd < 0) return QS_PLACE_FAILED;
  }
  *placing = file.release();
  return QS_PLACE_WRITE;
}

bool QsPlaceWrite(QsPlacing *placing, const uint8_t *bytes, size_t count) {
  if (placing->failed) return false;
  placing->crc = cxUpdateCRC32(placing->crc, bytes, static_cast<int32_t>(count));
  placing->size += count;
  if (placing->small && placing->bytes.size() + count <= SMALL_FILE_LIMIT) {
    placing->bytes.append(reinterpret_cast<const char *>(bytes), count);
    return true;
  }
  if (placing->small) {
    // More bytes than the file was said to hold: written as a large file.
    UseDirectory(placing->directory);
    placing->small = false;
    placing->output = OpenOutput(placing->directory->fd, RunName(".new"), placing->permission);
    placing->failed = placing->output.fd < 0 ||
                      !WriteAll(placing->output.fd, placing->bytes.data(), placing->bytes.size());
    placing->bytes = std::string();
    if (placing->failed) return false;
  }
  placing->failed = !WriteAll(placing->output.fd, reinterpret_cast<const char *>(bytes), count);
  return !placing->failed;
}

bool QsPlaceEnd(QsPlacing *placing, bool complete) {
  std::unique_ptr<QsPlacing> file(placing);
  int directory = file->directory->fd;
  if (!file->small) {
    bool written = !file->failed && Stamp(file->output.fd, file->when);
    if (!complete || !written) {
      DropOutput(&file->output, directory);
      return !complete;
    }
    std::string backup = JournalPlacing(*file);
    return PlaceOutput(&file->output, directory, file->name, backup);
  }
  if (!complete) return true;
  UseDirectory(file->directory, true);
  std::string backup = JournalPlacing(*file);
  placement.Hand(Job{directory, file->label, file->name, RunName(".new"), backup, std::move(file->bytes),
                     file->permission, file->when});
  return true;
}

void QsPlacementWait() { placement.Wait(); }

bool QsPlacementFailed(std::string *name) { return placement.Failed(name); }

void QsPlacementClose() { placement.Close(); }
