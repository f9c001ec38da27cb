// The process entry: hands the host's arguments to the platform layer and
// runs the listing.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  vek::set_host_arguments(argc, argv);
  int status = vek::main(argc, argv);
  vek::DosExit(status);
}
