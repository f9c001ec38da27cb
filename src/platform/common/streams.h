// The text streams, shared by every implementation of the platform layer:
// both write to the real standard handles. Standard output is fully
// buffered, standard error unbuffered; a "\n" goes out as the host's line
// end: a line feed on Linux, CR LF on Windows.
#pragma once

namespace vek::host {

// Flushes standard output; when it (or an earlier write) failed, says so on
// standard error and turns a status of 0 into 1. Returns the status to end
// the process with. DosExit (process_end.cpp) calls it, and so does any
// harness that puts its own DosExit in its place.
int finish_standard_output(int status);

}  // namespace vek::host
