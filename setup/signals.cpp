// signals: one thread waits for SIGINT, SIGTERM and SIGHUP (blocked in every
// other thread), notes the first, and stops the window core's dialogs, so
// that the main thread ends the wizard and undoes the install. No handler
// runs in an interrupted thread for them; SIGPIPE alone has a handler, which
// only notes it.
#include "setup/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "pm/pm.h"

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler too");

sigset_t Caught() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// SIGPIPE goes to the thread whose write found the reader gone, so it cannot
// wait in the signal thread: a handler notes it and stops the dialogs (both
// safe in a handler); the write itself fails with EPIPE.
void OnBrokenPipe(int signal) {
  int none = 0;
  caught.compare_exchange_strong(none, signal);
  PmQuitFromSignal();
}

}  // namespace

void QsCatchSignals() {
  struct sigaction broken {};
  broken.sa_handler = OnBrokenPipe;
  sigemptyset(&broken.sa_mask);
  broken.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &broken, nullptr);
  sigset_t set = Caught();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      int none = 0;
      caught.compare_exchange_strong(none, signal);
      PmQuitAll();
    }
  }).detach();
}

int QsCaughtSignal() { return caught.load(); }
