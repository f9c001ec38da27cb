// The standard handles beneath the text streams (streams.cpp): each
// implementation of the platform layer writes the bytes its own way
// (stream_handles.cpp with write(2); on Windows win32/stream_handles.cpp,
// with WriteFile and the console's code page).
#pragma once

#include <cstddef>

namespace vek::host {

enum class StandardHandle { output, error };

// Writes all of [data, data + size) to the handle; false when a write
// failed. A pipe whose reader has gone ends the process at once and quietly
// with status 1: nobody reads what follows.
bool write_standard(StandardHandle handle, const char* data, std::size_t size);

// How many bytes at the end of standard output's buffer [data, data + size)
// wait for the next write rather than go out now: those of a character cut
// by the end of the buffer, where standard output takes whole characters
// only (a console); else 0.
std::size_t output_held_back(const char* data, std::size_t size);

// Called once standard output has been flushed for the last time.
void standard_handles_end();

}  // namespace vek::host
