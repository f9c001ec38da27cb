// The locale's character set from the environment, as the C library would
// choose it for LC_CTYPE: LC_ALL wins over LC_CTYPE, LC_CTYPE over LANG.
#include "platform/common/locale.h"

#include <optional>

#include "base/text.h"
#include "platform/platform.h"

namespace vek::host {
namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lowered[i]) return false;
  return true;
}

}  // namespace

bool locale_names_utf8(std::string_view locale) {
  std::string_view name = locale.substr(0, locale.find('@'));
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  return equals_ignoring_case(codeset, "utf-8") || equals_ignoring_case(codeset, "utf8");
}

bool environment_locale_is_utf8() {
  for (std::string_view variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<std::string_view> value = environment_value(variable);
    if (value && !value->empty()) return locale_names_utf8(*value);
  }
  return false;
}

}  // namespace vek::host
