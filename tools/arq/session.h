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
  [[nodiscard]] bool Prepare(bool forWriting);
  // True when a password was set (from a file or the terminal).
  [[nodiscard]] bool havePassword() const { return havePassword_; }

  // A verb's own handling of notifications, called first. It returns true
  // when it has dealt with the notification (the common handling is then
  // left out) and may set *result, the procedure's result.
  std::function<bool(CX_ENTRY *, int32_t, int32_t, int16_t *)> onNotice;

  // Records a failure of an entry or file and reports it on stderr; a
  // further failure of the same entry (the first cause counts) is not repeated.
  void Fail(const std::string &subject, const std::string &text);
  // A directory that the verb extracts into on its own behalf: left out of
  // the names in messages.
  void HideDirectory(const std::string &directory) { hidden_ = directory; }
  // The name messages show for the entry or file at hand instead of the
  // engine's (the name a file was given on the command line); empty for none.
  void ShowAs(const std::string &subject) { shownAs_ = subject; }
  // The name of an entry or file as messages show it.
  [[nodiscard]] std::string Subject(const char *name) const;
  [[nodiscard]] const std::vector<Failure> &failures() const { return failures_; }
  // The code that ended the last walk (the value of CX_MSG_RUN_END).
  [[nodiscard]] int32_t walkEnd() const { return walkEnd_; }
  // Why a volume change was given up ("volume 2 is not the one wanted"), or empty.
  [[nodiscard]] const std::string &volumeProblem() const { return volumeProblem_; }
  [[nodiscard]] Progress &progress() { return progress_; }
  [[nodiscard]] const Options &options() const { return options_; }
  // Reports a failed engine call for the archive (one line, with the
  // system's reason where the engine kept one) and gives EXIT_USAGE.
  [[nodiscard]] int Unreadable(int16_t code);

  // An entry that the verb reads on its own (cxFindEntry, its handle at its
  // data): counted as the next entry, so that its failures are its own, and
  // its data's place noted for telling a wrong password from damage.
  void StartEntry(const CX_ENTRY &entry);

  [[nodiscard]] int16_t Notify(CX_ENTRY *entry, int32_t code, int32_t value);

 private:
  [[nodiscard]] bool OfferVolume(int32_t number, bool forWriting, const std::string &refused);
  [[nodiscard]] bool ReadVolume(int32_t number);
  [[nodiscard]] bool WriteVolume();
  [[nodiscard]] bool UseVolumeDirectory(int32_t number, bool forWriting);
  [[nodiscard]] std::string VolumeFile(int32_t number) const;
  [[nodiscard]] std::string WhyVolumeRefused(int32_t number) const;
  void GiveUpVolume(const std::string &problem);
  void NoteVolumeRefused(int32_t code, int32_t value);
  void SupplyPassword(const std::string &entry);
  [[nodiscard]] std::string FailureText(const CX_ENTRY *entry, int32_t code) const;

  const Options &options_;
  std::vector<Failure> failures_;
  Progress progress_;
  int32_t walkEnd_ = 0;
  char driveLetter_ = 0;        // A or B for an archive on a diskette drive, else 0
  int32_t askedVolume_ = 0;     // the volume a reader asked for last
  int32_t writingVolume_ = 1;   // the volume being written
  std::string volumeRefusal_;   // why the diskette offered for writing was refused
  std::string volumeProblem_;
  bool havePassword_ = false;
  int passwordQuestions_ = 0;
  int64_t dataStart_ = -1;      // where the data of the entry being extracted begins
  std::string hidden_;
  std::string shownAs_;
  uint64_t entries_ = 0;                   // entries met so far
  uint64_t lastFailedEntry_ = UINT64_MAX;  // the entry of the last failure
};

}  // namespace arq

#endif  // ARQ_SESSION_H
