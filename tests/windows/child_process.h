// Runs a piece of a test in a child process on Windows, where there is no
// fork: the test program starts itself again with a filter for the current
// test and a note of which call this is; the child runs the test up to that
// call (earlier calls return nothing there), runs the body with standard
// output and error in files, and ends through DosExit with the body's
// result. The parent reads what the child wrote.
#pragma once

#include <functional>
#include <string>

namespace vek::win32_test {

struct ChildOutput {
  std::string out, err;
  int status = -1;
};

ChildOutput run_body_in_child(const std::function<int()>& body);

}  // namespace vek::win32_test
