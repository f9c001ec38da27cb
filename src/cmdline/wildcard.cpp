// The wildcard matcher: one name against one pattern, and whether a text
// holds a wildcard character at all.
#include "base/text.h"
#include "cmdline/expansion.h"

namespace vek {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Ranges order codes as signed 8-bit numbers: 0x80-0xFF sort below 0x00.
int range_code(char c) { return static_cast<signed char>(lower(c)); }

// The set whose members begin at pattern[*at] (just after its "["), tested
// against one name character. Leaves *at past the closing "]", or at the
// end of the pattern when the set is not closed.
bool set_accepts(std::string_view pattern, std::size_t* at, char c) {
  std::size_t i = *at;
  bool negated = i < pattern.size() && pattern[i] == '!';
  if (negated) ++i;
  bool accepted = false;
  // The lower bound of a range: the member read just before its "-", or
  // code 0 for a "-" that opens the set.
  char lower_bound = '\0';
  while (i < pattern.size() && pattern[i] != ']') {
    if (pattern[i] == '-') {
      // The character after "-" is always the upper bound, even "]" or
      // "-"; at the end of the pattern it is code 0.
      char upper_bound = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
      i = i + 1 < pattern.size() ? i + 2 : i + 1;
      if (range_code(lower_bound) <= range_code(c) && range_code(c) <= range_code(upper_bound))
        accepted = true;
      lower_bound = upper_bound;
    } else {
      if (lower(pattern[i]) == lower(c)) accepted = true;
      lower_bound = pattern[i];
      ++i;
    }
  }
  if (i < pattern.size()) ++i;  // the closing "]"
  *at = i;
  return accepted != negated;
}

}  // namespace

// Read as a recursion, each "*" matches the rest of the pattern against
// every split of the rest of the name in turn, and the first attempt that
// does not give 0 decides. An attempt that reaches the next "*" hands the
// decision to that star's own loop, which never gives 0 (its attempt at the
// end of the name gives 1 or -1), so only the innermost star reached is ever
// retried. That is what this loop does, with one pending star: the same
// results, in time bounded by the product of the lengths and with no
// recursion at all. A -1 (the name ran out while the pattern still wanted a
// character) ends the match at once, whatever stars are pending.
int match_pattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star_rest = kNone;  // the pattern after the pending star
  std::size_t star_split = 0;     // where its current attempt began
  for (;;) {
    bool accepted = false;
    std::size_t next = p + 1;
    if (p == pattern.size()) {
      if (n == name.size()) return 1;
    } else if (pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;  // stars act as one
      if (p == pattern.size()) return 1;
      star_rest = p;
      star_split = n;
      continue;
    } else if (n == name.size()) {
      return -1;
    } else if (pattern[p] == '?') {
      accepted = true;
    } else if (pattern[p] == '[') {
      accepted = set_accepts(pattern, &next, name[n]);
    } else {
      accepted = lower(pattern[p]) == lower(name[n]);
    }
    if (accepted) {
      p = next;
      ++n;
      continue;
    }
    // This attempt gives 0: the pending star tries its next split.
    if (star_rest == kNone) return 0;
    p = star_rest;
    n = ++star_split;
  }
}

bool has_pattern(std::string_view text) { return has_pattern_character(text); }

}  // namespace vek
