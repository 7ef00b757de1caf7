// The real clock and real sleeping of the backends of a real machine.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/backend.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace platform::backend {

namespace {

// How long before the deadline a frame's wait wakes up to read the clock:
// a few times the usual lateness of a wake-up (about 50 us here).
constexpr auto WAKE_AHEAD = std::chrono::microseconds(200);
constexpr double MOST_SECONDS = 3600;  // a longer wait is slept in turns of this

}  // namespace

RealTime::RealTime() {
#if defined(__linux__)
  // The default slack of 50 us lets the kernel wake a sleeper that much later.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

double RealTime::now() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

void RealTime::sleep_us(std::int64_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void RealTime::sleep_until_near(double seconds) {
  for (;;) {
    const double ahead = seconds - now();  // NaN and the past sleep not at all
    if (!(ahead > std::chrono::duration<double>(WAKE_AHEAD).count())) return;
    const auto wake = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::duration<double>(std::min(ahead, MOST_SECONDS))) -
                      WAKE_AHEAD;
    // steady_clock is CLOCK_MONOTONIC: an absolute deadline on it does not
    // drift with the time it takes to get to sleep or with an interruption.
    const auto since_boot = std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
    const timespec deadline{static_cast<time_t>(since_boot / 1'000'000'000),
                            static_cast<long>(since_boot % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
}

}  // namespace platform::backend
