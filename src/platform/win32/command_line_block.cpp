// The command-line block: the process's command line, the program name and
// the rest as it stands (see command_line.h).
#include "platform/platform.h"
#include "platform/win32/command_line.h"

namespace vek {

CommandLineBlock command_line_block() {
  const win32::ProcessCommandLine& command_line = win32::process_command_line();
  return {command_line.split.program, command_line.split.arguments};
}

}  // namespace vek
