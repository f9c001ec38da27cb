// The process entry: hands the host's arguments to the platform layer,
// builds the argument vector from the command-line block, and runs the
// listing on it.
#include "cmdline/cmdline.h"
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  vek::set_host_arguments(argc, argv);
  vek::build_argv();
  int status = vek::main(vek::argument_count, vek::argument_vector, vek::argument_found_paths);
  vek::DosExit(status);
}
