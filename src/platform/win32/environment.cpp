// The environment (environment_value) and the character set of names
// (locale_is_utf8). Windows looks names up without regard to case ("set
// columns=100" in cmd.exe sets COLUMNS), and so does this: the system's own
// lookup answers, converted to UTF-8.
#include <windows.h>

#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace vek {

std::optional<std::string_view> environment_value(std::string_view name) {
  // Every answer is kept, so a view handed out stays valid.
  static std::set<std::string>* answers = new std::set<std::string>;
  std::wstring wide_name = win32::to_utf16(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n counts the terminating NUL when it did not fit
  }
  return *answers->insert(win32::to_utf8(value)).first;
}

// Names are UTF-8 whatever the locale: the layer converts them from the
// system's UTF-16, and a console is switched to UTF-8 before vek writes to it
// (stream_handles.cpp); LANG and the like mean nothing to Windows.
bool locale_is_utf8() { return true; }

}  // namespace vek
