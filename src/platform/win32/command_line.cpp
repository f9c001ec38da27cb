// The process's command line, where its program name ends, and the
// command-line block made of the two (command_line.h).
#include "platform/win32/command_line.h"

#include <windows.h>

#include "platform/platform.h"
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

namespace vek {

CommandLineBlock command_line_block() {
  const win32::ProcessCommandLine& command_line = win32::process_command_line();
  return {command_line.split.program, command_line.split.arguments};
}

}  // namespace vek
