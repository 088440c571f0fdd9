// utils.h: the small services the start-up, the panels and the copy worker
// share: directories, program starts, the destination token, centring,
// messages and the three confirmations, and the import of the setup script's
// text sections.
#ifndef SETUP_UTILS_H
#define SETUP_UTILS_H

#include <stdio.h>

#include <initializer_list>
#include <string>

#include "setup/state.h"

// Creates a directory and every missing one above it, parents first; "\" and
// "/" both separate. The result of the last creation (callers ignore it). The
// text is changed only while the call runs.
uint32_t UtilsCreateDirectory(char *path);
// Starts a program in a new session, not waited for; the start's result. The
// parameter text is split into arguments first and "<INSTALLDEST>" filled in
// in each afterwards, so that a destination holding blanks or quotes stays
// one argument and adds none.
// Callers ignore the result: a program that cannot start is not reported.
uint32_t UtilsLaunch(const char *program, const char *params, int pmsession, int foreground);
// Writes source into out (QS_PATH_SIZE bytes) with every "<INSTALLDEST>" (case
// significant) replaced by `dest`. False, and out empty, when the result does
// not fit: a shortened path would name another file.
[[nodiscard]] bool UtilsCompletePaths(const char *source, char *out);
// The same expansion into a string; false when it would not fit QS_PATH_SIZE.
[[nodiscard]] bool QsExpandDestination(const std::string &source, std::string *out);
// Moves a top-level window to the middle of its owner (or the desktop), kept on the screen.
void CenterDialog(HWND window);
// An information box with one OK button; its result, which callers ignore
// (the box has one answer).
ULONG Inform(const char *caption, const char *text);
// 1 when the user chose Yes (Exit Setup for UtilsConfirmExit), else 0.
[[nodiscard]] int UtilsConfirmInstall();
[[nodiscard]] int UtilsConfirmOlder();
[[nodiscard]] int UtilsConfirmExit();
[[nodiscard]] MRESULT UtilsConfirmDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);

// Copies the lines between the line holding begin and the line holding end of
// the setup script into a multi-line text control, one line each.
void ImportTextFromSetupCfg(HWND control, const char *begin, const char *end);

// A text with each "%s" replaced by a value as plain text: the n-th "%s" takes
// the n-th value, and the last value serves every further one.
[[nodiscard]] std::string QsFillText(const char *format, std::initializer_list<const char *> values);
// Sets a window's text to its own text filled with the values.
void QsFillWindowText(HWND window, std::initializer_list<const char *> values);
// Kilobytes of a byte count as shown: "12345 K".
[[nodiscard]] std::string QsKilobytes(uint64_t bytes);

#endif  // SETUP_UTILS_H
