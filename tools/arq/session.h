// session: the state of one arq run that the engine's notification
// procedure works on: volume changes (the --volumes directories, or a
// question on the terminal), the password when an entry needs one, the
// progress line, and the failures of entries as they are reported.
#ifndef ARQ_SESSION_H
#define ARQ_SESSION_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "arq.h"
#include "console.h"
#include "cx.h"

namespace arq {

struct Failure {
  std::string subject;  // entry or file name
  std::string text;
};

class Session {
 public:
  // Registers the notification procedure; one session at a time.
  explicit Session(const Options &options);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Checks what the options need before the job (the volume directories, the
  // password file, the password prompt when asked for). false after
  // reporting a usage error.
  bool Prepare(bool forWriting);

  // A verb's own handling of notifications, called first. It returns true
  // when it has dealt with the notification (the common handling is then
  // left out) and may set *result, the procedure's result.
  std::function<bool(CX_ENTRY *, int32_t, int32_t, int16_t *)> onNotice;

  // Records a failure of an entry or file and reports it on stderr; a
  // further failure of the same entry (the first cause counts) is not repeated.
  void Fail(const std::string &subject, const std::string &text);
  const std::vector<Failure> &failures() const { return failures_; }
  // The code that ended the last walk (the value of CX_MSG_RUN_END).
  int32_t walkEnd() const { return walkEnd_; }
  Progress &progress() { return progress_; }
  const Options &options() const { return options_; }
  // Reports a failed engine call for the archive (one line) and gives EXIT_USAGE.
  int Unreadable(int16_t code);

  int16_t Notify(CX_ENTRY *entry, int32_t code, int32_t value);

 private:
  bool NextVolume(int32_t number, bool forWriting);
  void SupplyPassword(const std::string &entry);
  void NoteFailureNotice(CX_ENTRY *entry, int32_t code);

  const Options &options_;
  std::vector<Failure> failures_;
  Progress progress_;
  int32_t walkEnd_ = 0;
  char driveLetter_ = 0;       // A or B for an archive on a diskette drive, else 0
  int32_t writingVolume_ = 1;  // the volume directory being written
  int passwordQuestions_ = 0;
  uint64_t entries_ = 0;                 // entries met so far
  uint64_t lastFailedEntry_ = UINT64_MAX;  // the entry of the last failure
};

}  // namespace arq

#endif  // ARQ_SESSION_H
