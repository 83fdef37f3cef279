// The break key: Ctrl-C only raises a flag, which the screen writer looks at before each line.
#pragma once

namespace tolbrix {

// Takes over SIGINT as the break key. SIGPIPE is ignored so that a closed console cannot kill
// the run, and SIGXFSZ so that a file-size limit shows as a full disk rather than a dead process.
void installBreakKey();

// True once if the break key was pressed since the last call; the flag is cleared by reading it.
bool takeBreakPending();

}  // namespace tolbrix
