// session: the notification procedure of arq and what it keeps between
// notifications. Volume changes are answered from --volumes directories (the
// drive's variable ARQ_DRIVE_A or ARQ_DRIVE_B is pointed at DIR/N) or by a
// question on the terminal; a volume that is refused is named with the
// reason. Passwords come from a file or the terminal. Failures are worded
// alike whichever verb meets them.
#include "session.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "common/printable.h"
#include "common/signals.h"
#include "job.h"

namespace arq {

namespace {

Session *current = nullptr;

int16_t Procedure(CX_ENTRY *entry, int32_t code, int32_t value) {
  return current != nullptr ? current->Notify(entry, code, value) : 0;
}

char DisketteDrive(const std::string &archive) {
  if (archive.size() < 2 || archive[1] != ':') return 0;
  char letter = static_cast<char>(archive[0] & ~0x20);
  return letter == 'A' || letter == 'B' ? letter : 0;
}

bool IsDirectory(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True when the stored bytes of the entry whose data begins at start are
// intact (their CRC-32 is the recorded one). The handle's position stays.
bool StoredBytesIntact(const CX_ENTRY *entry, int64_t start) {
  constexpr uint32_t LARGEST_CHECKED = 256u << 20;  // bytes read into memory at most
  if (entry->lCompressed_Size > LARGEST_CHECKED || start < 0) return false;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[entry->lCompressed_Size + 1]);
  if (bytes == nullptr) return false;
  int64_t position = cxTell(entry->hIn);
  int32_t size = static_cast<int32_t>(entry->lCompressed_Size);
  bool read = cxLseek(entry->hIn, start, CX_SEEK_SET) == start && cxRead(entry->hIn, bytes.get(), size) == size;
  // Back to where the walk stood; a seek that failed there fails the walk's next read.
  (void)cxLseek(entry->hIn, position, CX_SEEK_SET);
  return read && cxBufCRC32(bytes.get(), size) == entry->lCRC;
}

// Why no file can be made at a target ("\\" or "/" between folders): the
// system's reason, or when a folder on the way is missing, why it could not
// be made in the nearest folder that exists.
std::string WhyNoFile(const std::string &target, int error) {
  if (error != ENOENT) return SystemErrorText(error);
  std::string folder = ShownPath(target);
  struct stat status;
  do {
    size_t split = folder.find_last_of('/');
    folder = split == std::string::npos ? "." : split == 0 ? "/" : folder.substr(0, split);
  } while (folder != "." && folder != "/" && lstat(folder.c_str(), &status) != 0);
  int denied = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ? errno : 0;
  return "its folder cannot be made in " + PrintableText(folder) + (denied != 0 ? ": " + SystemErrorText(denied) : "");
}

// The system's reason why the archive cannot be opened. Folders, devices,
// FIFOs and sockets are refused alike (as EISDIR), so the archive's own type
// tells which it is.
std::string OpenFailureText(const std::string &archive, int error) {
  struct stat status;
  if (error == EISDIR && stat(archive.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
    return "not a regular file (a device, FIFO or socket)";
  return SystemErrorText(error);
}

}  // namespace

Session::Session(const Options &options) : options_(options), driveLetter_(DisketteDrive(options.archive)) {
  current = this;
  cxRegisterFunction(CX_PROC_PROGRESS, Procedure);
}

Session::~Session() {
  progress_.Done();
  cxRegisterFunction(CX_PROC_PROGRESS, nullptr);
  current = nullptr;
}

bool Session::Prepare(bool forWriting) {
  if (!options_.volumes.empty()) {
    if (driveLetter_ == 0) {
      Error(options_.archive, "", "--volumes needs an archive on drive A: or B:");
      return false;
    }
    if (forWriting && mkdir(options_.volumes.c_str(), 0755) != 0 && errno != EEXIST) {
      Error(options_.archive, options_.volumes, SystemErrorText(errno));
      return false;
    }
    if (!UseVolumeDirectory(1, forWriting)) {
      Error(options_.archive, "", volumeProblem_);
      return false;
    }
  }
  std::string password;
  if (!options_.passwordFile.empty()) {
    std::string problem;
    if (!ReadPasswordFile(options_.passwordFile, &password, &problem)) {
      Error("", options_.passwordFile, problem);
      return false;
    }
  }
  if (options_.passwordPrompt) {
    std::string again;
    if (!Ask("Password: ", &password, true) || !Ask("Password again: ", &again, true)) {
      Error(options_.archive, "", "no terminal to ask for the password");
      return false;
    }
    bool same = password == again;
    Wipe(&again);
    if (!same || password.empty()) {
      Wipe(&password);
      Error(options_.archive, "", same ? "no password given" : "the passwords differ");
      return false;
    }
  }
  // Without the password set, entries would be written in clear or not read.
  havePassword_ = !password.empty();
  int16_t set = havePassword_ ? cxSetPassword(password.c_str()) : static_cast<int16_t>(CX_OK);
  Wipe(&password);
  if (set != CX_OK) {
    Error(options_.archive, "", std::string("the password cannot be set: ") + cxResultText(set));
    return false;
  }
  return true;
}

std::string Session::Subject(const char *name) const {
  if (!shownAs_.empty()) return shownAs_;
  std::string subject = name;
  if (!hidden_.empty() && subject.compare(0, hidden_.size(), hidden_) == 0) subject.erase(0, hidden_.size());
  return ShownPath(subject);
}

void Session::Fail(const std::string &subject, const std::string &text) {
  if (!failures_.empty() && failures_.back().subject == subject && lastFailedEntry_ == entries_) return;
  lastFailedEntry_ = entries_;
  progress_.Done();
  failures_.push_back({subject, text});
  Error(options_.archive, subject, text);
}

int Session::Unreadable(int16_t code) {
  int error = cxSystemError();
  bool systemReason = (code == CX_ERR_BAD_HANDLE || code == CX_ERR_TEMP_FILE) && error != 0;
  std::string text = systemReason ? OpenFailureText(options_.archive, error) : cxResultText(code);
  if (code == CX_ERR_TEMP_FILE && systemReason) text = "cannot create the new archive beside it: " + text;
  Error(options_.archive, "", text);
  return EXIT_USAGE;
}

// The volume file of a diskette: the archive's name on the drive, in the
// volume directory of that number when --volumes names one.
std::string Session::VolumeFile(int32_t number) const {
  std::string onDrive = options_.archive.substr(2);
  if (options_.volumes.empty()) return options_.archive;
  while (!onDrive.empty() && (onDrive[0] == '\\' || onDrive[0] == '/')) onDrive.erase(0, 1);
  return options_.volumes + "/" + std::to_string(number) + "/" + ShownPath(onDrive);
}

bool Session::UseVolumeDirectory(int32_t number, bool forWriting) {
  std::string directory = options_.volumes + "/" + std::to_string(number);
  if (forWriting && mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
    volumeProblem_ = "volume " + std::to_string(number) + ": " + PrintableName(directory) + ": " + SystemErrorText(errno);
    return false;
  }
  if (!IsDirectory(directory)) {
    volumeProblem_ = "volume " + std::to_string(number) + ": no volume directory " + PrintableName(directory);
    return false;
  }
  std::string variable = std::string("ARQ_DRIVE_") + driveLetter_;
  setenv(variable.c_str(), directory.c_str(), 1);
  return true;
}

// Why the diskette in the drive was not taken as volume number: its volume
// file is missing, holds no header, or is another volume.
std::string Session::WhyVolumeRefused(int32_t number) const {
  std::string wanted = "volume " + std::to_string(number);
  std::string shown = PrintableName(VolumeFile(number));
  int32_t handle = cxOpenFile(options_.archive.c_str(), CX_OPEN_READ);
  if (handle < 0) return wanted + ": " + shown + ": " + SystemErrorText(cxSystemError());
  auto header = std::make_unique<CX_ENTRY>();
  header->hIn = handle;
  int16_t read = cxReadHeader(header.get());
  cxCloseFile(handle);
  if (read != CX_OK) return wanted + ": " + shown + " does not begin with an entry header";
  return wanted + " is not the one wanted: " + shown + " is volume " + std::to_string(header->bVolume + 1);
}

void Session::GiveUpVolume(const std::string &problem) {
  volumeProblem_ = problem;
  Fail("", problem);
}

// Gets volume number ready: its --volumes directory, or a diskette that the
// terminal asks for (with the reason when one offered before was refused:
// refused). False when the change is given up.
bool Session::OfferVolume(int32_t number, bool forWriting, const std::string &refused) {
  if (!options_.volumes.empty()) {
    if (!refused.empty() || !UseVolumeDirectory(number, forWriting)) {
      GiveUpVolume(refused.empty() ? volumeProblem_ : refused);
      return false;
    }
    return true;
  }
  progress_.Done();
  std::string wanted = forWriting ? "a fresh diskette for volume " : "diskette ";
  std::string question = (refused.empty() ? std::string() : refused + ".\n") + "Insert " + wanted +
                         std::to_string(number) + " in drive " + driveLetter_ + ": and press Enter (q to stop): ";
  std::string answer;
  if (!Ask(question, &answer)) {
    GiveUpVolume("volume " + std::to_string(number) + " is needed and there is no terminal to ask for it (see --volumes)");
    return false;
  }
  if (answer == "q" || answer == "Q") {
    volumeProblem_ = refused.empty() ? "stopped at volume " + std::to_string(number) : refused;
    return false;
  }
  return true;
}

// A reader asks for volume number (counted from 1); asked again for the
// same number, the diskette offered was refused.
bool Session::ReadVolume(int32_t number) {
  if (!volumeProblem_.empty() && number == askedVolume_) return false;  // given up already, and said so
  bool again = number == askedVolume_;
  askedVolume_ = number;
  return OfferVolume(number, false, again ? WhyVolumeRefused(number) : std::string());
}

// The writer needs a fresh diskette: the next volume, or the same one again
// when the diskette offered for it was refused.
bool Session::WriteVolume() {
  std::string refused = volumeRefusal_.empty() ? std::string() : "volume " + std::to_string(writingVolume_) + ": " + volumeRefusal_;
  if (refused.empty()) ++writingVolume_;
  volumeRefusal_.clear();
  return OfferVolume(writingVolume_, true, refused);
}

void Session::NoteVolumeRefused(int32_t code, int32_t value) {
  if (code == CX_ERR_WRITE_INCOMPLETE) volumeRefusal_ = "the diskette is full (4,096 bytes free or less)";
  if (code == CX_ERR_CRITICAL) volumeRefusal_ = "a device error";
  if (code == CX_MSG_DISK_PROBLEM && value == CX_ERR_NOT_READY) volumeRefusal_ = "the drive is not ready";
  if (code == CX_MSG_DISK_PROBLEM && value == CX_ERR_TEMP_FILE)
    volumeRefusal_ = "the volume file cannot be made: " + SystemErrorText(cxSystemError());
}

void Session::SupplyPassword(const std::string &entry) {
  constexpr int MOST_QUESTIONS = 3;
  if (!options_.passwordFile.empty() || passwordQuestions_ >= MOST_QUESTIONS) return;
  std::string password;
  progress_.Done();
  if (!Ask("Password for " + PrintableName(Subject(entry.c_str())) + ": ", &password, true)) return;
  ++passwordQuestions_;
  havePassword_ = havePassword_ || !password.empty();
  // A password that cannot be set leaves the old one: the check that follows
  // refuses the entry with its own message.
  (void)cxSetPassword(password.c_str());
  Wipe(&password);
}

std::string Session::FailureText(const CX_ENTRY *entry, int32_t code) const {
  bool adding = options_.verb == "a";
  switch (code) {
    case CX_ERR_PASSWORD:
      return havePassword_ ? "wrong password" : "enciphered: it needs a password (--password-file F, or a terminal to ask on)";
    case CX_ERR_CRC:
      // A wrong password can fit the check bytes (1 in 65,536): the data
      // then decodes to garbage while the stored bytes are intact.
      if ((entry->nFlags & CX_FLAG_ENCRYPTED) && entry->nMethod == CX_METHOD_COMPRESSED &&
          StoredBytesIntact(entry, dataStart_))
        return "wrong password";
      return cxResultText(code);
    case CX_ERR_BAD_HEADER: return "unsafe name refused: it would leave the destination directory";
    case CX_ERR_BAD_ARGUMENT:
      return adding ? "name too long for an entry (254 bytes at most)"
                    : "refused: the target path is too long or leads through a symbolic link";
    case CX_ERR_NOT_SUPPORTED: return "a spanned archive cannot be changed";
    case CX_ERR_NO_SPACE: return "not enough free space on the target drive";
    case CX_ERR_TEMP_FILE:
      return cxSystemError() == ENOENT ? WhyNoFile(entry->szName, ENOENT)
                                       : "its file cannot be made: " + SystemErrorText(cxSystemError());
    case CX_ERR_FILE_NOT_FOUND: return "gone before it could be added";
    case CX_ERR_READ: return adding ? "cannot be read: " + SystemErrorText(cxSystemError()) : cxResultText(code);
    default: return cxResultText(code);
  }
}

void Session::StartEntry(const CX_ENTRY &entry) {
  ++entries_;
  dataStart_ = cxTell(entry.hIn);
}

int16_t Session::Notify(CX_ENTRY *entry, int32_t code, int32_t value) {
  bool nextEntry = code == CX_MSG_REPLACING || code == CX_MSG_DELETING || (code == CX_MSG_ADDING && value == 0);
  if (nextEntry) ++entries_;
  if (code == CX_MSG_EXTRACTING) StartEntry(*entry);
  if (CaughtSignal() != 0) entry->nStatus = CX_STATUS_ABORT;
  int16_t result = 0;
  if (onNotice && onNotice(entry, code, value, &result)) return result;
  switch (code) {
    case CX_MSG_NEXT_VOLUME:
      if (!ReadVolume(value)) entry->nStatus = CX_STATUS_ABORT;
      break;
    case CX_MSG_NEW_VOLUME:
      if (!WriteVolume()) entry->nStatus = CX_STATUS_ABORT;
      break;
    case CX_MSG_DISK_PROBLEM:
    case CX_ERR_WRITE_INCOMPLETE:
    case CX_ERR_CRITICAL:
      // A diskette refused during a change: the change asks again.
      if (driveLetter_ != 0) {
        NoteVolumeRefused(code, value);
        break;
      }
      if (code < 0) Fail(Subject(entry->szName), FailureText(entry, code));
      break;
    case CX_MSG_PASSWORD_NEEDED: SupplyPassword(entry->szName); break;
    case CX_MSG_EXPANDING:
    case CX_MSG_ADDING:
      if (value > 0) progress_.Update(static_cast<uint32_t>(value));
      break;
    case CX_MSG_RUN_END: walkEnd_ = value; break;
    case CX_MSG_ARCHIVE_BUSY:
      if (value == 0) {
        progress_.Done();
        Error(options_.archive, "", "another process is changing the archive: waiting until it is done");
      }
      break;
    case CX_MSG_READ_ONLY:
      if (value == 1) Fail(Subject(entry->szName), "the target is read-only and was kept");
      break;
    case CX_MSG_RENAME_FAILED: Fail(Subject(entry->szName), "the new file could not be given its name"); break;
    case CX_MSG_UNKNOWN_METHOD: Fail(Subject(entry->szName), "unknown method " + std::to_string(entry->nMethod)); break;
    default:
      if (code < 0) Fail(Subject(entry->szName), FailureText(entry, code));
  }
  return result;
}

}  // namespace arq
