// The signals of a run: Ctrl-C is the break key, and the signals that would end the run for
// reasons it reports itself are ignored.
#pragma once

#include <functional>

namespace tolbrix {

// Asks whether the break key was pressed, and clears the request.
using BreakCheck = std::function<bool()>;

// Takes over SIGINT as the break key, which only raises a flag that the screen writer looks at
// before each line. Ignores SIGPIPE, so that a closed console cannot kill the run, and SIGXFSZ,
// so that a file-size limit fails the write with EFBIG and the run reports a full disk (61)
// instead of dying.
void installSignalHandlers();

// True once if the break key was pressed since the last call; the flag is cleared by reading it.
bool takeBreakPending();

}  // namespace tolbrix
