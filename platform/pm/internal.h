// internal.h: what the sources of the window core share; not for callers.
#ifndef PLATFORM_PM_INTERNAL_H
#define PLATFORM_PM_INTERNAL_H

#include <functional>

#include "pm/backend.h"

namespace pm_internal {

// True when the calling thread owns the windows (or no queue exists yet).
[[nodiscard]] bool OnMainThread();
// Runs work on the main thread and waits for it; at once when already there.
void RunOnMainThread(const std::function<void()> &work);
// Queues work for the main thread without waiting.
void PostToMainThread(std::function<void()> work);
// Runs work on the main thread: at once when already there, else queued
// without waiting while only a few items are waiting, otherwise waited for
// (so that a fast thread cannot pile work up).
void RunOnMainThreadSoon(std::function<void()> work);
// Carries out queued work; true when there was any.
[[nodiscard]] bool DispatchPending();

// A live window, or null (also for windows already destroyed).
[[nodiscard]] PmWindow *Live(HWND window);
[[nodiscard]] HWND NewWindow(PmKind kind, HWND parent, HWND owner);
// Every live window, in no particular order.
[[nodiscard]] std::vector<HWND> AllWindows();
void Notify(HWND window, PmChange change);
[[nodiscard]] PmBackend &Backend();

// The default procedure of each kind of control.
[[nodiscard]] MRESULT ControlProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
// Sends LN_SELECT or BN_CLICKED to the control's owner.
void NotifyOwner(HWND control, ULONG code);
// Dialog units to pixels.
[[nodiscard]] LONG UnitsToPixelsX(LONG units);
[[nodiscard]] LONG UnitsToPixelsY(LONG units);

// Runs a dialog modally; the value it was dismissed with (DID_CANCEL after PmQuitAll).
[[nodiscard]] ULONG RunModal(HWND dialog);

}  // namespace pm_internal

#endif  // PLATFORM_PM_INTERNAL_H
