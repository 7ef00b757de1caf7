// SIGTERM, SIGHUP and SIGINT as the player's request to close. No handler
// runs: the signals are blocked in every thread of the process (the mask
// is set before any other thread starts, and threads inherit it), so they
// stay pending until the game's thread takes them at its next look at the
// input (every wait looks at least every 50 ms). A handler would run on
// whichever thread the kernel picks, a library's included, and cut the
// game's own sleeps short.
#include <signal.h>

#include <atomic>

#include "platform/backend.h"
#include "platform/core.h"

namespace platform {

namespace {

constexpr int CLOSE_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// The close signals taken while a CloseSignals lives, and the calling
// thread's mask before it.
sigset_t taken_signals;
sigset_t mask_before;
std::atomic<bool> taking{false};
std::atomic<bool> close_signal{false};

}  // namespace

namespace core {

bool close_signal_caught() {
  if (close_signal.load()) return true;
  if (!taking.load()) return false;
  const timespec no_wait{};
  if (sigtimedwait(&taken_signals, nullptr, &no_wait) > 0) close_signal.store(true);
  return close_signal.load();
}

void reset_close_signal() { close_signal.store(false); }

}  // namespace core

namespace backend {

CloseSignals::CloseSignals() {
  sigemptyset(&taken_signals);
  for (const int signal : CLOSE_SIGNALS) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    // A signal the game was started ignoring (nohup, a background job) stays ignored.
    if (action.sa_handler != SIG_IGN) sigaddset(&taken_signals, signal);
  }
  pthread_sigmask(SIG_BLOCK, &taken_signals, &mask_before);
  taking.store(true);
}

CloseSignals::~CloseSignals() {
  taking.store(false);
  // Requests that came after the game's last look: the game has ended.
  const timespec no_wait{};
  while (sigtimedwait(&taken_signals, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  sigemptyset(&taken_signals);
}

}  // namespace backend

}  // namespace platform
