// The environment on Linux: the process's own, the first entry of exactly
// that name (environment_value), and the character set of names that the
// locale it names gives (locale_is_utf8, by platform/common/locale.h).
#include <optional>
#include <string_view>

#include "platform/common/locale.h"
#include "platform/platform.h"

extern char** environ;

namespace vek {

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

bool locale_is_utf8() { return host::environment_locale_is_utf8(); }

}  // namespace vek
