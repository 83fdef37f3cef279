#include "platform/signals.h"

#include <signal.h>

#include <atomic>

namespace tolbrix {
namespace {

std::atomic<bool> breakPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onBreakKey(int /*signal*/) {
  breakPending.store(true);
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a key press must not cut short a write to the packet file
  sigaction(signal, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
  setHandler(SIGINT, onBreakKey);
  setHandler(SIGPIPE, SIG_IGN);
  setHandler(SIGXFSZ, SIG_IGN);
}

bool takeBreakPending() {
  return breakPending.exchange(false);
}

}  // namespace tolbrix
