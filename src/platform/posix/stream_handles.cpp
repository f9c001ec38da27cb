// The standard handles on Linux (platform/common/stream_handles.h), written
// with write(2).
#include "platform/common/stream_handles.h"

#include <unistd.h>

#include <cerrno>

namespace vek::host {

// Writes go straight to descriptor 1 or 2 with no buffer in between, so nothing is held back and
// the end has nothing to flush.
bool write_standard(StandardHandle handle, const char* data, std::size_t size) {
  int fd = handle == StandardHandle::output ? 1 : 2;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) ::_exit(1);
      return false;
    }
    // A write may take only part: 3 of 10 bytes leaves 7 for another turn.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t output_held_back(const char*, std::size_t) { return 0; }

void standard_handles_end() {}

}  // namespace vek::host
