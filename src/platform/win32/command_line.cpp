// The process's command line and where its program name ends (see
// command_line.h).
#include "platform/win32/command_line.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace vek::win32 {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

SplitLine split_program_name(std::string_view line) {
  SplitLine split;
  bool quoted = false;
  std::size_t i = 0;
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else split.program.push_back(line[i]);
  }
  split.arguments = line.substr(i);
  return split;
}

const ProcessCommandLine& process_command_line() {
  static ProcessCommandLine* command_line = [] {
    auto* read = new ProcessCommandLine;  // never destroyed
    read->line = to_utf8(GetCommandLineW());
    read->split = split_program_name(read->line);
    return read;
  }();
  return *command_line;
}

}  // namespace vek::win32
