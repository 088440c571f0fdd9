// wizard.h: the wizard frame, its navigation and its ten panels.
#ifndef SETUP_WIZARD_H
#define SETUP_WIZARD_H

#include "setup/state.h"

// The two notices the frame sends its panels.
constexpr ULONG QS_ACTIVATE = WM_USER + 1;
constexpr ULONG QS_LEAVE = WM_USER + 2;  // mp2: 1 forward, 0 back; non-zero reply vetoes

// Button-state sets: 1 Back, 2 Next, 4 Yes/No, 8 Finish.
enum : uint32_t { QS_BUT_BACK = 1, QS_BUT_NEXT = 2, QS_BUT_YESNO = 4, QS_BUT_FINISH = 8 };

// Frame button identifiers, and the command that ends the wizard after a
// failed install (it has no button).
enum : ULONG { QS_ID_BACK = 102, QS_ID_FORWARD = 103, QS_ID_CANCEL = DID_CANCEL, QS_ID_VERSION = 104, QS_ID_ABORT = 199 };

// Panel indices.
enum : int32_t {
  QS_PANEL_WELCOME,
  QS_PANEL_LICENSE,
  QS_PANEL_README,
  QS_PANEL_DESTINATION,
  QS_PANEL_INSTALLTYPE,
  QS_PANEL_COMPONENTS,
  QS_PANEL_SUMMARY,
  QS_PANEL_COPYING,
  QS_PANEL_OPTIONS,
  QS_PANEL_FINISH
};

[[nodiscard]] MRESULT QsMainDlgProc(HWND frame, ULONG message, MPARAM mp1, MPARAM mp2);
void QsMainSetButtons(uint32_t set);
void QsMainHandleButtonPress(ULONG id);

[[nodiscard]] MRESULT QsWelcomeDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsLegalDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsReadmeDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsFinishDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsDestinationDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsInstalltypeDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsComponentsDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT CompListProc(HWND list, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsSummaryDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsCopyingDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT QsOptionsDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2);

// The copy worker's body, on its own thread.
void QsDoSetup(HWND panel);
// Asks a running copy worker to stop before its next record and waits until it
// has ended, carrying out its messages meanwhile. Returns at once without one.
void QsStopWorker();
// True while setup stops the worker (it then touches no window).
[[nodiscard]] bool QsStopRequested();
// Carries out one component or option in two steps: its directories and
// files (false when a file failed: its copy message has been shown and the
// install is to be undone), then its objects and programs; uninstallEntry,
// when given, is set once the menu entry of the uninstall program is made
// (beside the first program object). Status lines and progress only when a
// worker passes its windows.
struct QsProgress;
[[nodiscard]] bool QsPlaceFiles(ActionLists &lists, const char *owner, QsProgress *progress);
void QsMakeObjects(ActionLists &lists, QsProgress *progress, bool *uninstallEntry);
// The bytes of the current file written so far, from the bridge while it
// decodes: the bar follows them inside a large file.
void QsFileProgress(uint64_t bytes);
// Records the installation in the profile (directory, version, install type).
void QsRecordInstallation();

// The message of too little free space for the selected components.
inline constexpr char QS_NO_SPACE_TEXT[] =
    "There is not enough disk space for installation on the selected drive.  Please press Back and select another.";

// The sum of `size` over the selected components.
[[nodiscard]] uint64_t QsSelectedSize();
// The summary text of the current choices.
[[nodiscard]] std::string QsSummaryText();

#endif  // SETUP_WIZARD_H
