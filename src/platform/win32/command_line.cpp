// The process's command line, its split by the C runtime's rules, and the
// host's arguments from it (see command_line.h).
#include "platform/win32/command_line.h"

#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace vek {
namespace win32 {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

SplitLine split_program_name(std::string_view line) {
  SplitLine split;
  bool quoted = false;
  std::size_t i = 0;
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else
      split.program.push_back(line[i]);
  }
  split.arguments = line.substr(i);
  return split;
}

std::vector<std::string> runtime_arguments(std::string_view line) {
  SplitLine split = split_program_name(line);
  std::vector<std::string> arguments{split.program};
  std::string_view rest = split.arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < rest.size() && is_blank(rest[i])) ++i;
    if (i == rest.size()) break;
    std::string argument;
    bool quoted = false;
    for (;;) {
      std::size_t slashes = 0;
      while (i < rest.size() && rest[i] == '\\') ++slashes, ++i;
      bool copy = true;
      if (i < rest.size() && rest[i] == '"') {
        if (slashes % 2 == 0) {
          if (quoted && i + 1 < rest.size() && rest[i + 1] == '"') {
            ++i;  // a doubled quote inside a quoted part: one quote
          } else {
            copy = false;
            quoted = !quoted;
          }
        }
        slashes /= 2;
      }
      argument.append(slashes, '\\');
      if (i == rest.size() || (!quoted && is_blank(rest[i]))) break;
      if (copy) argument.push_back(rest[i]);
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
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

}  // namespace win32

namespace {

// The host's arguments: the line's, or those that a caller gave.
struct HostArguments {
  std::vector<std::string> arguments;
  std::vector<char*> vector;
  int count = 0;
  char** given = nullptr;
};

HostArguments& host_state() {
  static HostArguments* s = new HostArguments;  // never destroyed
  return *s;
}

}  // namespace

void set_host_arguments(int argc, char** argv) {
  HostArguments& s = host_state();
  if (argv != nullptr && argv == __argv) {
    s.arguments = win32::runtime_arguments(win32::process_command_line().line);
    s.vector.clear();
    for (std::string& argument : s.arguments) s.vector.push_back(argument.data());
    s.vector.push_back(nullptr);
    s.count = static_cast<int>(s.arguments.size());
    s.given = s.vector.data();
  } else {
    s.count = argc;
    s.given = argv;
  }
}

int host_argument_count() { return host_state().count; }
char** host_arguments() { return host_state().given; }

}  // namespace vek
