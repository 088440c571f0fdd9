// signals: one thread waits for SIGINT, SIGTERM and SIGHUP (blocked in every
// other thread), notes the first, and stops the window core's dialogs, so
// that the main thread ends the wizard and undoes the install. No handler
// runs in an interrupted thread, so nothing unsafe happens inside one.
#include "setup/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "pm/pm.h"

namespace {

std::atomic<int> caught{0};

sigset_t Caught() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void QsCatchSignals() {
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
