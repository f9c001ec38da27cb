// The locale's character set as the environment names it, for the hosts
// whose names are bytes that the user's locale reads (Linux, and the
// in-memory platform of the tests): no setlocale, nothing else of the C
// library's locale.
#pragma once

#include <string_view>

namespace vek::host {

// Whether a locale name, language[_territory][.codeset][@modifier], names
// the codeset UTF-8: the text after its ".", up to an "@", reads "UTF-8" or
// "utf8" in any case ("C.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro"). "C",
// "POSIX", "en_US" and "en_US.ISO-8859-1" do not.
bool locale_names_utf8(std::string_view locale);

// The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty (environment_value) names a locale that
// locale_names_utf8 takes; false when none is set.
bool environment_locale_is_utf8();

}  // namespace vek::host
