// Linked ahead of the platform library, so that this DosExit stands in for
// the one that ends the process.
#include "fuzz/fuzz_exit.h"

#include "platform/common/streams.h"
#include "platform/platform.h"

namespace vek {

void DosExit(int status) { throw fuzz::ProcessEnd{host::finish_standard_output(status)}; }

}  // namespace vek
