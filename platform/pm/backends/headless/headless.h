// headless: a backend of the window core without a screen. It prints one line
// for every panel change, box and action, renders any dialog as a text
// snapshot (what the tests compare), and takes its input from a response file
// or, unattended, presses the default button of whatever is on top.
//
// A response file is plain text, one action a line; blank lines are skipped
// and "#" at the start of a line or after a blank starts a comment:
//   press LABEL     a push or radio button of the dialog on top or of its panel
//                   (its label without "~", "<" and ">"; case ignored)
//   type TEXT       the text of the entry field on top
//   select NAME     the line NAME of the list on top (shows its description)
//   tick NAME       ticks a check box or list line NAME; untick NAME clears it
//   show            prints what the dialog on top shows (its text snapshot)
// An action whose button is there but hidden, or that comes while the dialog
// offers nothing but Cancel (a copy under way), waits until it fits; any other
// that does not fit ends the run. After the last action the defaults apply.
// The file's lines are data: they only name what the dialogs offer.
#ifndef PLATFORM_PM_HEADLESS_H
#define PLATFORM_PM_HEADLESS_H

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "pm/backend.h"

struct HeadlessOptions {
  std::vector<std::string> responses;  // actions, in order
  FILE *out = stdout;                  // where the lines go; null for none
  int idleSeconds = 3600;              // give up after this long without any change
};

[[nodiscard]] std::unique_ptr<PmBackend> PmMakeHeadless(const HeadlessOptions &options);
// The largest response file read, in bytes.
constexpr size_t RESPONSE_FILE_LIMIT = 1u << 20;
// Reads a response file: its action lines, blank lines and comments dropped.
// False with a message when it cannot be read, is not a regular file, is
// larger than RESPONSE_FILE_LIMIT or a line is not an action.
[[nodiscard]] bool PmReadResponseFile(const std::string &path, std::vector<std::string> *actions, std::string *error);
// What a dialog shows, one line per item; a dialog holding panels shows its top panel.
[[nodiscard]] std::string PmHeadlessSnapshot(HWND dialog);
// The text of a list line as drawn: its pictures' texts, then its text.
[[nodiscard]] std::string PmHeadlessLine(const PmListItem &item);

#endif  // PLATFORM_PM_HEADLESS_H
