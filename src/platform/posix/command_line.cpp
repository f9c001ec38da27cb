// The command-line block on Linux: made from the argument vector that the
// shell split (argv[0] as the program's path, the rest encoded into one
// argument text), by the encoder that every host shares
// (platform/common/argument_text.h).
#include "platform/common/argument_text.h"
#include "platform/platform.h"

namespace vek {

CommandLineBlock command_line_block() { return host::host_command_line_block(); }

}  // namespace vek
