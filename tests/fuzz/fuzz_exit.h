// What the fuzzers put in place of the process end: DosExit unwinds back to
// the harness with the status, so that one process runs the program over
// and over. Output goes to the real standard handles, which the harness
// points at a memory file.
#pragma once

namespace vek::fuzz {

struct ProcessEnd {
  int status;
};

// Runs `body` as the program would run: returns the status it ended with
// (through DosExit or by returning one).
template <typename Body>
int run_program(Body body) {
  try {
    return body();
  } catch (const ProcessEnd& end) {
    return end.status;
  }
}

}  // namespace vek::fuzz
