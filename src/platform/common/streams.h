// The text streams, shared by every implementation of the platform layer:
// both write to the real standard handles. Standard output is fully
// buffered and each "\n" goes out as CR LF; standard error is unbuffered.
#pragma once

namespace vek::host {

// Flushes standard output; when it (or an earlier write) failed, says so on
// standard error and turns a status of 0 into 1. Returns the status to end
// the process with. DosExit (process_end.cpp) calls it, and so does any
// harness that puts its own DosExit in its place.
int finish_standard_output(int status);

}  // namespace vek::host
