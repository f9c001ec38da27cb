// The command line. Windows hands a program its command line as one text
// (GetCommandLineW), as the old system did, so the command-line block is
// that text itself: the program name, then everything after it exactly as
// the caller wrote it (in UTF-8), for vek's own tokenizer. The program name
// ends at the first blank or tab outside double quotes, and the quotes in
// it are not part of it, as the C runtime reads it.
//
// The host's arguments (host_arguments) are the same line split by the C
// runtime's rules, in UTF-8: the process entry hands over the runtime's own
// vector, which is in the ANSI code page and so loses every character that
// the code page lacks, and the layer takes the line's arguments in its
// place. A vector that is not the runtime's (a test's) is kept as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek::win32 {

struct SplitLine {
  std::string program;         // without its quotes
  std::string_view arguments;  // the rest of the line, from the blank that ends the name
};
SplitLine split_program_name(std::string_view line);

// The arguments as the C runtime splits the line, argv[0] first: blanks and
// tabs separate outside double quotes; 2n backslashes before a quote stand
// for n and the quote opens or closes a quoted part, 2n+1 for n and a
// quote; two quotes inside a quoted part stand for one.
std::vector<std::string> runtime_arguments(std::string_view line);

// The process's own command line in UTF-8, read once, and split.
struct ProcessCommandLine {
  std::string line;
  SplitLine split;
};
const ProcessCommandLine& process_command_line();

}  // namespace vek::win32
