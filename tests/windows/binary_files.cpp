// Files that the C runtime opens without saying "t" or "b" are binary in
// the test programs: GoogleTest reads a death test's standard error back
// with fopen(name, "r"), which in the runtime's default text mode would
// turn the CR LF that vek writes into LF.
#include <fcntl.h>
#include <stdlib.h>

namespace {

const int binary_by_default = (_fmode = _O_BINARY, 0);

}  // namespace
