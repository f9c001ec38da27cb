// The command line. Windows hands a program its command line as one text
// (GetCommandLineW), as the old system did, so the command-line block is
// that text itself: the program name, then everything after it exactly as
// the caller wrote it (in UTF-8), for vek's own tokenizer. The program name
// ends at the first blank or tab outside double quotes, and the quotes in
// it are not part of it, as the C runtime reads it.
//
// The host's arguments (host_arguments, platform/common/argument_text.h) are
// the C runtime's, in UTF-8 by the code page of the program's manifest
// (utf8_code_page.rc); vek itself does not read them on Windows.
#pragma once

#include <string>
#include <string_view>

namespace vek::win32 {

struct SplitLine {
  std::string program;         // without its quotes
  std::string_view arguments;  // the rest of the line, from the blank that ends the name
};
SplitLine split_program_name(std::string_view line);

// The process's own command line in UTF-8, read once, and split.
struct ProcessCommandLine {
  std::string line;
  SplitLine split;
};
const ProcessCommandLine& process_command_line();

}  // namespace vek::win32
