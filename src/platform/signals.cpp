#include "platform/signals.h"

#include <signal.h>
#include <sys/time.h>

#include <atomic>

namespace tolbrix {
namespace {

std::atomic<bool> breakPending{false};
std::atomic<bool> alarmRang{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handlers need lock-free flags");

// What SIGALRM did before a WaitAlarm took it over.
struct sigaction alarmBefore {};

// Whether SIGINT was ignored when the program started, as a shell ignores it for a command that
// a script runs in the background.
bool breakIgnoredAtStart = false;

void onBreakKey(int /*signal*/) {
  breakPending.store(true);
}

void onAlarm(int /*signal*/) {
  alarmRang.store(true);
}

void setHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  breakIgnoredAtStart = before.sa_handler == SIG_IGN;
  setBreakKey(BreakKey::STOPS_SCREENS);
  ignoreBrokenPipeSignal();
  ignoreFileSizeLimitSignal();
}

void ignoreBrokenPipeSignal() {
  setHandler(SIGPIPE, SIG_IGN, 0);
}

void ignoreFileSizeLimitSignal() {
  setHandler(SIGXFSZ, SIG_IGN, 0);
}

void setBreakKey(BreakKey what) {
  switch (what) {
    case BreakKey::STOPS_SCREENS:
      // A key press must not cut short a write to the console.
      setHandler(SIGINT, onBreakKey, SA_RESTART);
      return;
    case BreakKey::ENDS_RUN:
      // The kernel's own end, so that a shell sees the interrupt.
      setHandler(SIGINT, breakIgnoredAtStart ? SIG_IGN : SIG_DFL, 0);
      return;
    case BreakKey::HAS_NO_EFFECT:
      setHandler(SIGINT, SIG_IGN, 0);
      return;
  }
}

bool takeBreakPending() {
  return breakPending.exchange(false);
}

WaitAlarm::WaitAlarm(std::chrono::milliseconds period) {
  alarmRang.store(false);
  sigaction(SIGALRM, nullptr, &alarmBefore);
  // No SA_RESTART: the wait is to end when the alarm rings.
  setHandler(SIGALRM, onAlarm, 0);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(period - seconds);
  const timeval every{static_cast<time_t>(seconds.count()),
                      static_cast<suseconds_t>(micros.count())};
  const itimerval timer{every, every};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

WaitAlarm::~WaitAlarm() {
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &alarmBefore, nullptr);
}

bool WaitAlarm::rang() const {
  return alarmRang.load();
}

SignalsHeldBack::SignalsHeldBack() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &savedSignals_);
}

SignalsHeldBack::~SignalsHeldBack() {
  sigprocmask(SIG_SETMASK, &savedSignals_, nullptr);
}

}  // namespace tolbrix
