// signals: the termination signals as a flag that the program's safe points
// look at; nothing but async-signal-safe work happens in the handler.
#include "common/signals.h"

#include <signal.h>
#include <string.h>

#include <atomic>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<int> caught{0};
void (*notify)() = nullptr;
struct sigaction previous[kCount];
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set in a signal handler");

void Handler(int number) {
  int none = 0;
  caught.compare_exchange_strong(none, number);
  if (notify != nullptr) notify();
  for (int i = 0; i < kCount; ++i) {
    if (kSignals[i] != number) continue;
    void (*before)(int) = previous[i].sa_handler;
    bool callable = (previous[i].sa_flags & SA_SIGINFO) == 0 && before != SIG_DFL && before != SIG_IGN &&
                    before != nullptr && before != Handler;
    if (callable) before(number);
  }
}

}  // namespace

void CatchTerminationSignals(void (*onSignal)()) {
  notify = onSignal;
  for (int i = 0; i < kCount; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the flag is looked at between steps.
    action.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &action, &previous[i]);
  }
}

int CaughtSignal() { return caught.load(); }

int ExitStatusAfterSignal(int status) {
  int number = CaughtSignal();
  return number != 0 ? 128 + number : status;
}
