// The small services of the Linux platform: the current directory as a
// path on drive C:, the process environment and the locale's character set
// that it names, the command-line block made from the host's arguments, the
// type of standard output and standard error, the zone's offset from UTC,
// and the heap.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/argument_text.h"
#include "platform/common/drive.h"
#include "platform/common/locale.h"
#include "platform/common/result_codes.h"
#include "platform/platform.h"

extern char** environ;

namespace vek {

uint16_t DosQCurDir(uint16_t drive, std::string* directory) {
  if (!host::names_this_drive(drive)) return host::kInvalidDrive;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return host::kPathNotFound;
  std::string_view path(cwd);
  bool rooted = !path.empty() && path[0] == '/';
  uint16_t result = rooted ? host::kNoError : host::kPathNotFound;
  try {
    if (rooted) directory->assign(path.substr(1));
  } catch (const std::bad_alloc&) {
    result = host::kNotEnoughMemory;
  }
  std::free(cwd);
  if (result == host::kNoError)
    for (char& c : *directory)
      if (c == '/') c = '\\';
  return result;
}

std::optional<std::string_view> environment_value(std::string_view name) {
  if (environ == nullptr) return std::nullopt;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.size() > name.size() && text[name.size()] == '=' &&
        text.substr(0, name.size()) == name)
      return text.substr(name.size() + 1);
  }
  return std::nullopt;
}

CommandLineBlock command_line_block() { return host::host_command_line_block(); }

namespace {
bool is_character_device(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}
}  // namespace

bool stdout_is_character_device() { return is_character_device(1); }
bool stderr_is_character_device() { return is_character_device(2); }

bool locale_is_utf8() { return host::environment_locale_is_utf8(); }

// The C library's rules for the zone that TZ names; a stamp too far away
// for its calendar is given as UTC. The stamps of one tree repeat (files
// made or unpacked together, the three stamps of a file that was never
// changed): the answers for the latest few seconds asked are kept, by the
// second, so that no answer can be another instant's.
int32_t utc_offset_at(int64_t seconds) {
  struct Kept {
    int64_t seconds;
    int32_t offset;
    bool valid;
  };
  static Kept kept[64];
  Kept& slot = kept[static_cast<uint64_t>(seconds) % 64];
  if (slot.valid && slot.seconds == seconds) return slot.offset;
  auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  int32_t offset = ::localtime_r(&t, &local) == nullptr ? 0 : static_cast<int32_t>(local.tm_gmtoff);
  slot = {seconds, offset, true};
  return offset;
}

void* heap_allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* heap_reallocate(void* block, std::size_t size) {
  return std::realloc(block, size == 0 ? 1 : size);
}

void heap_release(void* block) { std::free(block); }

}  // namespace vek
