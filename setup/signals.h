// signals.h: SIGINT, SIGTERM, SIGHUP and SIGPIPE during an install are taken
// by a thread of their own (SIGPIPE by a handler), which ends the wizard at
// once; the install is then undone as after Exit, and the program ends with
// 128 + the signal. The archive tasks (--list, --check, --extract) stop at
// their next entry. Without QsCatchSignals they end the process as usual.
#ifndef SETUP_SIGNALS_H
#define SETUP_SIGNALS_H

// Blocks the first three signals in the calling thread (and so in every thread it
// starts later) and starts the thread that waits for them. Call before any
// other thread is started.
void QsCatchSignals();
// The signal taken, 0 while there was none.
[[nodiscard]] int QsCaughtSignal();

#endif  // SETUP_SIGNALS_H
