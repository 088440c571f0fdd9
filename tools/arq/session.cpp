// session: the notification procedure of arq and what it keeps between
// notifications. Volume changes are answered from --volumes directories (the
// drive's variable ARQ_DRIVE_A or ARQ_DRIVE_B is pointed at DIR/N) or by a
// question on the terminal; passwords come from a file or the terminal.
#include "session.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "common/printable.h"
#include "common/signals.h"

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

// Overwrites a secret before its memory is given back.
void Wipe(std::string *secret) {
  volatile char *p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = '\0';
  secret->clear();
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
    if (forWriting) mkdir(options_.volumes.c_str(), 0755);
    if (!NextVolume(1, forWriting)) {
      Error(options_.archive, "", "no volume directory " + options_.volumes + "/1");
      return false;
    }
  }
  std::string password;
  if (!options_.passwordFile.empty() && !ReadFirstLine(options_.passwordFile, &password)) {
    Error("", options_.passwordFile, "cannot read the password file");
    return false;
  }
  if (options_.passwordPrompt) {
    std::string again;
    if (!Ask("Password: ", &password, true) || !Ask("Password again: ", &again, true)) {
      Error(options_.archive, "", "no terminal to ask for the password");
      return false;
    }
    bool same = password == again;
    Wipe(&again);
    if (!same) {
      Wipe(&password);
      Error(options_.archive, "", "the passwords differ");
      return false;
    }
  }
  // Without the password set, entries would be written in clear or not read.
  bool given = !options_.passwordFile.empty() || options_.passwordPrompt;
  int16_t set = given ? cxSetPassword(password.c_str()) : static_cast<int16_t>(CX_OK);
  Wipe(&password);
  if (set != CX_OK) {
    Error(options_.archive, "", std::string("the password cannot be set: ") + cxResultText(set));
    return false;
  }
  return true;
}

std::string Session::Subject(const char *name) const {
  std::string subject = name;
  if (!hidden_.empty() && subject.compare(0, hidden_.size(), hidden_) == 0) subject.erase(0, hidden_.size());
  return subject;
}

void Session::Fail(const std::string &subject, const std::string &text) {
  if (!failures_.empty() && failures_.back().subject == subject && lastFailedEntry_ == entries_) return;
  lastFailedEntry_ = entries_;
  progress_.Done();
  failures_.push_back({subject, text});
  Error(options_.archive, subject, text);
}

int Session::Unreadable(int16_t code) {
  Error(options_.archive, "", cxResultText(code));
  return EXIT_USAGE;
}

bool Session::NextVolume(int32_t number, bool forWriting) {
  if (!options_.volumes.empty()) {
    std::string directory = options_.volumes + "/" + std::to_string(number);
    if (forWriting) mkdir(directory.c_str(), 0755);
    if (!IsDirectory(directory)) return false;
    std::string variable = std::string("ARQ_DRIVE_") + driveLetter_;
    setenv(variable.c_str(), directory.c_str(), 1);
    return true;
  }
  std::string answer;
  std::string question = (forWriting ? "Insert a fresh diskette" : "Insert diskette " + std::to_string(number)) +
                         " in drive " + driveLetter_ + ": and press Enter (q to stop): ";
  progress_.Done();
  if (!Ask(question, &answer)) {
    Error(options_.archive, "", "a diskette change is needed and there is no terminal to ask (see --volumes)");
    return false;
  }
  return answer != "q" && answer != "Q";
}

void Session::SupplyPassword(const std::string &entry) {
  constexpr int MOST_QUESTIONS = 3;
  if (!options_.passwordFile.empty() || passwordQuestions_ >= MOST_QUESTIONS) return;
  std::string password;
  progress_.Done();
  if (!Ask("Password for " + PrintableName(Subject(entry.c_str())) + ": ", &password, true)) return;
  ++passwordQuestions_;
  // A password that cannot be set leaves the old one: the check that follows
  // refuses the entry with its own message.
  (void)cxSetPassword(password.c_str());
  Wipe(&password);
}

void Session::NoteFailureNotice(CX_ENTRY *entry, int32_t code) {
  std::string text;
  switch (code) {
    case CX_ERR_PASSWORD:
      text = options_.passwordFile.empty() && passwordQuestions_ == 0 ? "needs a password" : "wrong password";
      break;
    case CX_ERR_BAD_HEADER: text = "unsafe name refused: it would leave the destination directory"; break;
    case CX_ERR_BAD_ARGUMENT:
      text = options_.verb == "a" ? "name too long for an entry (254 bytes at most)"
                                  : "refused: the target path is too long or leads through a symbolic link";
      break;
    case CX_ERR_NOT_SUPPORTED: text = "a spanned archive cannot be changed"; break;
    case CX_ERR_NO_SPACE: text = "not enough free space on the target drive"; break;
    default: text = cxResultText(code);
  }
  Fail(Subject(entry->szName), text);
}

int16_t Session::Notify(CX_ENTRY *entry, int32_t code, int32_t value) {
  bool nextEntry = code == CX_MSG_EXTRACTING || code == CX_MSG_REPLACING || code == CX_MSG_DELETING ||
                   (code == CX_MSG_ADDING && value == 0);
  if (nextEntry) ++entries_;
  if (CaughtSignal() != 0) entry->nStatus = CX_STATUS_ABORT;
  int16_t result = 0;
  if (onNotice && onNotice(entry, code, value, &result)) return result;
  switch (code) {
    case CX_MSG_NEXT_VOLUME:
      if (!NextVolume(value, false)) entry->nStatus = CX_STATUS_ABORT;
      break;
    case CX_MSG_NEW_VOLUME:
      if (!NextVolume(++writingVolume_, true)) entry->nStatus = CX_STATUS_ABORT;
      break;
    case CX_MSG_PASSWORD_NEEDED: SupplyPassword(entry->szName); break;
    case CX_MSG_EXPANDING:
    case CX_MSG_ADDING:
      if (value > 0) progress_.Update(static_cast<uint32_t>(value));
      break;
    case CX_MSG_RUN_END: walkEnd_ = value; break;
    case CX_MSG_READ_ONLY:
      if (value == 1) Fail(Subject(entry->szName), "the target is read-only and was kept");
      break;
    case CX_MSG_RENAME_FAILED: Fail(Subject(entry->szName), "the new file could not be given its name"); break;
    case CX_MSG_UNKNOWN_METHOD: Fail(Subject(entry->szName), "unknown method " + std::to_string(entry->nMethod)); break;
    default:
      if (code < 0) NoteFailureNotice(entry, code);
  }
  return result;
}

}  // namespace arq
