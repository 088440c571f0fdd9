// startup.h: one run of the setup program, and the pieces of its start-up
// that tests reach on their own.
#ifndef SETUP_STARTUP_H
#define SETUP_STARTUP_H

#include <optional>
#include <string>

#include "setup/trailer.h"

struct QsRunOptions {
  bool unattended = false;   // no person answers
  bool uninstall = false;    // --uninstall: remove the product instead of installing it
  std::string target;        // --target: the destination, overriding the default and the record
  std::string saveResponse;  // --save-response: where the answers given are written
  std::optional<QsPublicKey> verifyKey;  // run only when signed with this key
};

// The setup program's own file by a name bound to the file this process runs
// from: /proc/self/fd/N of a descriptor opened once. Its digest is checked
// and everything is read through it, so a file renamed over the program's
// path after the check is never read. Empty when it cannot be opened.
[[nodiscard]] const std::string &QsOwnFile();

// Start-up, confirmation, wizard and shutdown with the backend already set.
// The exit status: QS_FINISHED, QS_DECLINED or QS_ABORTED.
[[nodiscard]] int QsRun(const QsRunOptions &options);

#endif  // SETUP_STARTUP_H
