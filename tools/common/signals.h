// signals: the signals that ask a program to end (SIGINT, SIGTERM, SIGHUP
// and SIGPIPE), caught as a flag. A program that catches them stops at its
// next safe point as if the user had cancelled, removes what it made for
// itself (temporary files and directories), leaves what existed as it was,
// and ends with the exit status 128 + the signal's number.
#ifndef TOOLS_COMMON_SIGNALS_H
#define TOOLS_COMMON_SIGNALS_H

// Installs the handlers. onSignal, when given, is called from the handler at
// each signal: it must be async-signal-safe (set a flag, write to a pipe).
// Handlers that were in place before are called after it.
void CatchTerminationSignals(void (*onSignal)() = nullptr);
// The first of those signals that arrived since, or 0.
[[nodiscard]] int CaughtSignal();
// The exit status for a run that a caught signal stopped: 128 + its number;
// status itself when no signal arrived.
[[nodiscard]] int ExitStatusAfterSignal(int status);

#endif  // TOOLS_COMMON_SIGNALS_H
