// The end of the process. Alone in its file so that a test harness that
// runs the program many times in one process can put its own in its place.
#include <cstdlib>

#include "platform/common/streams.h"
#include "platform/platform.h"

namespace vek {

void DosExit(int status) { std::exit(host::finish_standard_output(status)); }

}  // namespace vek
