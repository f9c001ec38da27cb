// The option letters and the help text.
#include "base/records.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace vek {

Options options;

namespace {

constexpr std::string_view kUsageLine = "Usage : vek [-aAbcCdfFghijlmnopqrRstux] [filename]...\n";

constexpr std::string_view kHelpText[] = {
    "vek.exe - list directories",
    "Copyright (c) 2026 the vek developers; free software without any warranty.",
    "Usage : vek [-aAbcCdfFghijlmnopqrRstux] [filename]...",
    " -a: show all files, even those normally hidden",
    " -A: show all files except . and ..",
    " -b: show non-graphic chars as \\ddd",
    " -c: use creation time",
    " -C: multi-column output, sorted vertically",
    " -d: treat directories as plain files",
    " -f,-g,-i: not supported",
    " -F: mark directories with '/' and executables with '*'",
    " -h: display this message",
    " -j: list as JSON Lines, one object per entry",
    " -l: long listing format",
    " -m: stream output, separated by commas",
    " -n,-o: not supported",
    " -p: mark directories with '/'",
    " -q: show non-graphic chars as ?",
    " -r: reverse order of sort",
    " -R: recurse through sub-directories",
    " -s: display size",
    " -t: sort by time stamp",
    " -u: use last access time",
    " -x: multi-column output, sorted horizontally",
};

// The flag a letter sets, or nullptr for a letter that is accepted and does
// nothing ("f", "i"). "g", "n" and "o" select the long format although the
// help text calls them not supported.
struct Letter {
  char letter;
  uint8_t Options::*flag;
};

constexpr Letter kLetters[] = {
    {'A', &Options::opt_A}, {'C', &Options::opt_C}, {'F', &Options::opt_F}, {'R', &Options::opt_R},
    {'a', &Options::opt_a}, {'b', &Options::opt_b}, {'c', &Options::opt_c}, {'d', &Options::opt_d},
    {'f', nullptr},         {'g', &Options::opt_l}, {'i', nullptr},         {'j', &Options::opt_j},
    {'l', &Options::opt_l}, {'m', &Options::opt_m}, {'n', &Options::opt_l}, {'o', &Options::opt_l},
    {'p', &Options::opt_p}, {'q', &Options::opt_q}, {'r', &Options::opt_r}, {'s', &Options::opt_s},
    {'t', &Options::opt_t}, {'u', &Options::opt_u}, {'x', &Options::opt_x},
};

const Letter* find_letter(char c) {
  for (const Letter& l : kLetters)
    if (l.letter == c) return &l;
  return nullptr;
}

}  // namespace

void parse_flags(std::string_view flags) {
  for (char c : flags) {
    if (c == '\0') break;
    if (c == 'h') {
      usage();
      DosExit(0);
    }
    const Letter* letter = find_letter(c);
    if (letter == nullptr) {
      err_write(kUsageLine);
      DosExit(1);
    }
    if (letter->flag != nullptr) options.*(letter->flag) = 1;
  }
  // The terminal rule: runs after every flag string, an empty one included.
  if (stdout_is_character_device()) options.opt_q = 1;
}

void usage() {
  for (std::string_view line : kHelpText) {
    out_write(line);
    out_char('\n');
  }
}

}  // namespace vek
