// The host's arguments and the encoder of the argument text
// (argument_text.h).
#include "platform/common/argument_text.h"

#include "base/text.h"

namespace vek {
namespace {

int host_argc = 0;
char** host_argv = nullptr;

// What the encoder puts in a quoted section: the tokenizer's blanks, and the
// characters that would make it take the token as a pattern.
bool needs_section(char c) { return is_token_blank(c) || is_pattern_character(c); }

}  // namespace

void set_host_arguments(int argc, char** argv) {
  host_argc = argc;
  host_argv = argv;
}

int host_argument_count() { return host_argc; }
char** host_arguments() { return host_argv; }

namespace host {

void append_encoded_argument(std::string* text, std::string_view argument) {
  bool plain = !argument.empty();
  for (char c : argument)
    if (is_token_blank(c) || is_quote(c)) plain = false;
  if (plain) {
    text->append(argument);
    return;
  }
  if (argument.empty()) {
    text->append("''");
    return;
  }
  // Quote characters go out escaped; blanks and wildcard characters in
  // single-quoted sections, which also take the run of backslashes before
  // them (a backslash outside a section must never meet an opening quote).
  std::size_t i = 0;
  while (i < argument.size()) {
    char c = argument[i];
    if (is_quote(c)) {
      text->push_back('\\');
      text->push_back(c);
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < argument.size() && argument[run_end] == '\\') ++run_end;
    if (run_end < argument.size() && needs_section(argument[run_end])) {
      text->push_back('\'');
      text->append(argument.substr(i, run_end - i));
      i = run_end;
      while (i < argument.size() && needs_section(argument[i])) text->push_back(argument[i++]);
      text->push_back('\'');
      continue;
    }
    if (run_end > i) {
      text->append(argument.substr(i, run_end - i));
      i = run_end;
      continue;
    }
    text->push_back(c);
    ++i;
  }
}

std::string encode_argument_text(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    append_encoded_argument(&text, argv[i]);
  }
  return text;
}

CommandLineBlock host_command_line_block() {
  // Made on the first call; never destroyed, so that it outlives every
  // caller.
  static const std::string* argument_text =
      new std::string(encode_argument_text(host_argc, host_argv));
  CommandLineBlock block;
  if (host_argc > 0 && host_argv[0] != nullptr) block.program_path = host_argv[0];
  block.argument_text = *argument_text;
  return block;
}

}  // namespace host
}  // namespace vek
