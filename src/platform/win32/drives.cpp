// The drives, the current directory and its queries (DosQCurDisk,
// DosQCurDir).
#include "platform/win32/drives.h"

#include <windows.h>

#include <string>

#include "base/text.h"
#include "platform/common/result_codes.h"
#include "platform/platform.h"
#include "platform/win32/text.h"

namespace vek {
namespace {

using host::kInvalidDrive;
using host::kNoError;
using host::kPathNotFound;

std::optional<std::string>& current_directory_override() {
  static std::optional<std::string>* path = new std::optional<std::string>;
  return *path;
}

// A text that the system writes into a buffer, whatever its length.
template <typename Call>
std::optional<std::string> system_text(Call call) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::to_utf8(buffer);
    }
    buffer.resize(n);  // n counts the terminating NUL when it did not fit
  }
}

}  // namespace

namespace win32 {

void set_current_directory_override(std::optional<std::string> path) {
  current_directory_override() = std::move(path);
}

bool drive_exists(char letter) {
  if (!is_drive_letter(letter)) return false;
  return (GetLogicalDrives() >> (lower(letter) - 'a')) & 1;
}

std::optional<Location> current_location() {
  std::optional<std::string> path = current_directory_override();
  if (!path)
    path =
        system_text([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
  if (!path) return std::nullopt;
  return Location::from_full_path(*path);
}

std::optional<Location> current_location_on(char letter) {
  if (!drive_exists(letter)) return std::nullopt;
  std::optional<Location> current = current_location();
  Location root = Location::drive_root(letter);
  if (current && !current->on_share() && current->drive_number() == root.drive_number())
    return current;
  // The system keeps the other drives' current directories ("=D:" in the
  // environment) and answers them for a bare "D:".
  const wchar_t drive[3] = {static_cast<wchar_t>(root.text()[0]), L':', L'\0'};
  std::optional<std::string> path = system_text(
      [&](DWORD size, wchar_t* buffer) { return GetFullPathNameW(drive, size, buffer, nullptr); });
  if (!path) return root;
  std::optional<Location> location = Location::from_full_path(*path);
  if (!location || location->drive_number() != root.drive_number()) return root;
  return location;
}

}  // namespace win32

// Paths as Windows writes them: "\" between components, and the drive
// letter kept.
HostPathStyle host_path_style() { return {'\\', true}; }

uint16_t DosQCurDisk(uint16_t* drive) {
  std::optional<win32::Location> current = win32::current_location();
  if (!current) return kPathNotFound;
  *drive = current->drive_number();
  return kNoError;
}

uint16_t DosQCurDir(uint16_t drive, std::string* directory) {
  std::optional<win32::Location> location;
  if (drive == 0) {
    location = win32::current_location();
    if (!location) return kPathNotFound;
  } else {
    if (drive > 26) return kInvalidDrive;
    location = win32::current_location_on(static_cast<char>('A' + drive - 1));
    if (!location) return kInvalidDrive;
  }
  directory->assign(location->below_root());
  return kNoError;
}

}  // namespace vek
