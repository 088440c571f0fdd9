// signals.h: SIGINT, SIGTERM and SIGHUP during an install are taken by a
// thread of their own, which ends the wizard at once; the install is then
// undone as after Exit. Without QsCatchSignals they end the process as usual.
#ifndef SETUP_SIGNALS_H
#define SETUP_SIGNALS_H

// Blocks the three signals in the calling thread (and so in every thread it
// starts later) and starts the thread that waits for them. Call before any
// other thread is started.
void QsCatchSignals();
// The signal taken, 0 while there was none.
int QsCaughtSignal();

#endif  // SETUP_SIGNALS_H
