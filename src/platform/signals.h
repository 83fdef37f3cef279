// The signals of a run: Ctrl-C is the break key, and the signals that would end the run for
// reasons it reports itself are ignored. And what keeps a write whole: every signal held back
// while it goes on.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>

namespace tolbrix {

// Asks whether the break key was pressed, and clears the request.
using BreakCheck = std::function<bool()>;

// What Ctrl-C does at a given point of the run.
enum class BreakKey {
  STOPS_SCREENS,  // it raises the flag that the banner and the help screen look at
  ENDS_RUN,       // nothing of the run is in the packet file yet: SIGINT's own default action
  HAS_NO_EFFECT,  // the run has begun to write: it is ignored
};
using BreakKeySetting = std::function<void(BreakKey)>;

// Takes over SIGINT as the break key, which only raises a flag that the screen writer looks at
// before each line. Ignores SIGPIPE, so that a closed console cannot kill the run, and SIGXFSZ,
// so that a file-size limit fails the write with EFBIG and the run reports a full disk (61)
// instead of dying.
void installSignalHandlers();

// Ignores SIGXFSZ, so that a write past a file-size limit fails with EFBIG, which the program
// reports, instead of killing it without a word. tolbrix and its companions alike.
void ignoreFileSizeLimitSignal();

// Ignores SIGPIPE, so that a write to a pipe whose reader has gone (`| head`) fails with EPIPE,
// which the companions report, instead of killing them without a word.
void ignoreBrokenPipeSignal();

// Sets what Ctrl-C does from now on. A run started with SIGINT ignored (a command that a script
// put in the background) is never ended by it.
void setBreakKey(BreakKey what);

// True once if the break key was pressed since the last call; the flag is cleared by reading it.
bool takeBreakPending();

// Rings (SIGALRM) once `period` has passed, and again after each further period, for as long as
// it lives, so that a system call that waits ends with EINTR and the caller can look at rang().
class WaitAlarm {
 public:
  explicit WaitAlarm(std::chrono::milliseconds period);
  ~WaitAlarm();
  WaitAlarm(const WaitAlarm&) = delete;
  WaitAlarm& operator=(const WaitAlarm&) = delete;

  bool rang() const;
};

// Holds back every signal that can be held back for as long as it lives: one that comes
// meanwhile takes effect once it is gone. A child started meanwhile starts with them held back.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t savedSignals_{};
};

}  // namespace tolbrix
