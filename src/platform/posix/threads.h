// The layer's own threads (the read ahead's workers, the record fill's
// helpers): each started with a stack of its own size, taking no signal
// (those meant for the process reach the listing's thread), and named, as
// /proc/<pid>/task/<tid>/comm shows it.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace vek::posix {

// Starts `main` on a new thread into `*thread`; false when it cannot be
// started (then nothing was started).
bool start_thread(void* (*main)(void*), std::size_t stack, const char* name, pthread_t* thread);

// The CPUs that the process may use (its affinity); 1 when that cannot be
// told.
std::size_t usable_cpus();

}  // namespace vek::posix
