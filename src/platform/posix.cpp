// Placeholder until the POSIX implementation lands.
#include <cstdlib>
#include "platform/platform.h"
namespace vek {
uint16_t DosFindFirst(std::string_view, SearchHandle*, uint16_t, SearchRecord*, SearchFields) { return 18; }
uint16_t DosFindNext(SearchHandle, SearchRecord*) { return 18; }
uint16_t DosFindClose(SearchHandle) { return 0; }
uint16_t DosQCurDisk(uint16_t* d) { *d = kDriveC; return 0; }
uint16_t DosQCurDir(uint16_t, std::string* d) { d->clear(); return 0; }
std::optional<std::string_view> environment_value(std::string_view) { return std::nullopt; }
CommandLineBlock command_line_block() { return {}; }
bool stdout_is_character_device() { return false; }
void* heap_allocate(std::size_t n) { return std::malloc(n ? n : 1); }
void* heap_reallocate(void* b, std::size_t n) { return std::realloc(b, n ? n : 1); }
void heap_release(void* b) { std::free(b); }
}
