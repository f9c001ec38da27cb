// How names compare: without regard to case (A-Z and a-z are the same
// letters, every other byte only itself), and against the last component of
// a search pattern.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace vek::host {

using vek::is_dot_name;  // base/text.h

// Equal with A-Z mapped to a-z on both sides.
bool equal_folded(std::string_view a, std::string_view b);

// The text with A-Z mapped to a-z: the key under which a name folds. Inline:
// a scan that indexes its directory folds every name.
inline void fold_into(std::string_view text, std::string* folded) {
  folded->assign(text);
  lower_case(folded);
}

// "*" any run, "?" any one character, letters without regard to case; a
// pattern that ends in ".*" also matches a name without a dot.
bool search_name_matches(std::string_view pattern, std::string_view name);

}  // namespace vek::host
