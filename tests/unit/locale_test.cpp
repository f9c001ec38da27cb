// The locale's character set: which locale names have the codeset UTF-8,
// and which of LC_ALL, LC_CTYPE and LANG names the locale (in the
// in-memory platform, whose environment is the fixture's, by the rule that
// the Linux platform keeps too).
#include "platform/common/locale.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace vek {
namespace {

TEST(Locale, NamesTheCodesetUtf8) {
  struct Case {
    const char* name;
    bool utf8;
  };
  constexpr Case kCases[] = {
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"en_US.UTF-8", true},
      {"en_US.utf8", true},
      {"en_US.Utf-8", true},
      {"en_US.UTF8", true},
      {"de_DE.UTF-8@euro", true},
      {"sr_RS.utf8@latin", true},
      {".UTF-8", true},
      {"C", false},
      {"POSIX", false},
      {"en_US", false},
      {"en_US.ISO-8859-1", false},
      {"de_DE@euro", false},
      {"de_DE.ISO-8859-15@euro", false},
      {"en_US.UTF-16", false},
      {"en_US.UTF-8x", false},
      {"en_US.UTF", false},
      {"en_US.", false},
      {"UTF-8", false},       // a name without a codeset
      {"en@UTF-8.x", false},  // the "." after the "@" is the modifier's
      {"C.UTF-8.UTF-8", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(host::locale_names_utf8(c.name), c.utf8) << c.name;
}

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides;
// none set is the C locale.
TEST(Locale, TheFirstVariableSetDecides) {
  struct Case {
    const char* environment;  // fixture lines
    bool utf8;
  };
  constexpr Case kCases[] = {
      {"", false},
      {"env LANG=C.UTF-8", true},
      {"env LANG=en_US.ISO-8859-1", false},
      {"env LC_CTYPE=en_US.utf8", true},
      {"env LC_ALL=de_DE.UTF-8@euro", true},
      {"env LC_ALL=C\nenv LANG=C.UTF-8", false},
      {"env LC_ALL=C\nenv LC_CTYPE=C.UTF-8", false},
      {"env LC_CTYPE=C\nenv LANG=C.UTF-8", false},
      {"env LC_CTYPE=C.UTF-8\nenv LANG=C", true},
      {"env LC_ALL=C.UTF-8\nenv LC_CTYPE=C\nenv LANG=C", true},
      // Set but empty counts as not set.
      {"env LC_ALL=\nenv LANG=C.UTF-8", true},
      {"env LC_ALL=\nenv LC_CTYPE=\nenv LANG=C.UTF-8", true},
      {"env LC_ALL=\nenv LC_CTYPE=\nenv LANG=", false},
      // Other categories do not name the character set.
      {"env LC_MESSAGES=C.UTF-8\nenv LC_COLLATE=C.UTF-8", false},
      {"env LANGUAGE=C.UTF-8", false},
      // Names are exact.
      {"env lang=C.UTF-8", false},
  };
  for (const Case& c : kCases) {
    test_support::load(c.environment);
    EXPECT_EQ(locale_is_utf8(), c.utf8) << c.environment;
    EXPECT_EQ(host::environment_locale_is_utf8(), c.utf8) << c.environment;
  }
  test_support::load("");
}

}  // namespace
}  // namespace vek
