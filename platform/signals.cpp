// SIGTERM, SIGHUP and SIGINT as the player's request to close: the handler
// only notes the signal; the game's thread takes it as a close request at
// its next look at the input (every wait looks at least every 50 ms).
#include <signal.h>

#include <array>
#include <atomic>

#include "platform/backend.h"
#include "platform/core.h"

namespace platform {

namespace {

std::atomic<bool> close_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr std::array CLOSE_SIGNALS{SIGTERM, SIGHUP, SIGINT};
std::array<struct sigaction, CLOSE_SIGNALS.size()> previous_actions{};

extern "C" void note_close_signal(int) { close_signal.store(true); }

}  // namespace

namespace core {

bool close_signal_caught() { return close_signal.load(); }
void reset_close_signal() { close_signal.store(false); }

}  // namespace core

namespace backend {

CloseSignals::CloseSignals() {
  struct sigaction action {};
  action.sa_handler = note_close_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < CLOSE_SIGNALS.size(); ++i) {
    sigaction(CLOSE_SIGNALS[i], nullptr, &previous_actions[i]);
    // A signal the game was started ignoring (nohup, a background job) stays ignored.
    if (previous_actions[i].sa_handler != SIG_IGN) sigaction(CLOSE_SIGNALS[i], &action, nullptr);
  }
}

CloseSignals::~CloseSignals() {
  for (std::size_t i = 0; i < CLOSE_SIGNALS.size(); ++i) sigaction(CLOSE_SIGNALS[i], &previous_actions[i], nullptr);
}

}  // namespace backend

}  // namespace platform
