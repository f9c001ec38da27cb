// The layer's own threads (threads.h).
#include "platform/posix/threads.h"

#include <limits.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>

namespace vek::posix {

bool start_thread(void* (*main)(void*), std::size_t stack, const char* name, pthread_t* thread) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stack, PTHREAD_STACK_MIN));
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = ::pthread_create(thread, &attributes, main, nullptr) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (started) ::pthread_setname_np(*thread, name);
  return started;
}

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

}  // namespace vek::posix
