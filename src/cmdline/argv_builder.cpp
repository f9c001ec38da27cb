// The argument vector builder: argument 0 from the program's path, the
// argument text split into tokens, each token appended as one argument or
// handed to path expansion; and the allocations that end the process when
// the heap has no room.
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "base/text.h"
#include "cmdline/expansion.h"

namespace vek {

int argument_count = 0;
char** argument_vector = nullptr;
std::string_view* argument_found_paths = nullptr;

namespace {

// The vector grows by this many slots at a time, without a bound: the
// argument count is an int and the heap is the only limit.
constexpr std::size_t kArgvGrowth = 128;
std::size_t argv_capacity = 0;

bool at_end(const ArgumentScan& scan) { return scan.scan_cursor >= scan.scan_text.size(); }
char current(const ArgumentScan& scan) { return scan.scan_text[scan.scan_cursor]; }
// The character after the current one, or NUL at the end.
char following(const ArgumentScan& scan) {
  std::size_t next = scan.scan_cursor + 1;
  return next < scan.scan_text.size() ? scan.scan_text[next] : '\0';
}

// The block's texts are NUL-terminated strings.
std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

void memory_shortage() {
  err_write("Memory shortage\n");
  // The abnormal-termination message goes out as stored: bare line feeds.
  err_write_raw("\nAbnormal program termination\n");
  DosExit(3);  // standard output holds nothing yet
}

void* xmalloc(std::size_t size) {
  void* block = heap_allocate(size);
  if (block == nullptr) memory_shortage();
  return block;
}

void* xrealloc(void* block, std::size_t size) {
  void* resized = heap_reallocate(block, size);
  if (resized == nullptr) memory_shortage();
  return resized;
}

char* xstrdup(std::string_view text) {
  auto* copy = static_cast<char*>(xmalloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void append_argument(char* text) {
  if (argument_count == INT_MAX) memory_shortage();  // the count cannot grow
  if (argument_found_paths != nullptr) argument_found_paths[argument_count] = {};
  argument_vector[argument_count++] = text;
  if (static_cast<std::size_t>(argument_count) == argv_capacity) {
    argv_capacity += kArgvGrowth;
    argument_vector = static_cast<char**>(xrealloc(argument_vector, argv_capacity * sizeof(char*)));
    if (argument_found_paths != nullptr)
      argument_found_paths = static_cast<std::string_view*>(
          xrealloc(argument_found_paths, argv_capacity * sizeof(std::string_view)));
  }
}

void append_found_argument(char* shown, std::string_view found) {
  if (argument_found_paths == nullptr) {
    argument_found_paths =
        static_cast<std::string_view*>(xmalloc(argv_capacity * sizeof(std::string_view)));
    for (int i = 0; i < argument_count; ++i) argument_found_paths[i] = {};
  }
  int slot = argument_count;
  append_argument(shown);
  argument_found_paths[slot] = found;
}

bool token_has_pattern(const ArgumentScan& scan) {
  std::string_view scan_text = scan.scan_text;
  std::size_t i = scan.scan_cursor;
  while (i < scan_text.size() && !is_token_blank(scan_text[i])) {
    char c = scan_text[i];
    if (is_quote(c)) {
      // A quoted section hides everything up to the same quote; a backslash
      // before that quote keeps the section open.
      ++i;
      while (i < scan_text.size() && scan_text[i] != c) {
        if (scan_text[i] == '\\' && i + 1 < scan_text.size() && scan_text[i + 1] == c) ++i;
        ++i;
      }
      if (i == scan_text.size()) return false;  // the text ends inside the section
      ++i;
    } else if (is_pattern_character(c)) {
      return true;
    } else if (c == '\\' && i + 1 < scan_text.size() && is_quote(scan_text[i + 1])) {
      i += 2;  // an escaped quote opens nothing
    } else {
      ++i;  // a backslash before anything else does not hide a wildcard
    }
  }
  return false;
}

void take_plain_token(ArgumentScan* scan) {
  ArgumentScan& s = *scan;
  // The token's length is not capped: it holds whatever the host passed.
  std::string token;
  while (!at_end(s) && !is_token_blank(current(s))) {
    char c = current(s);
    if (is_quote(c)) {
      ++s.scan_cursor;
      while (!at_end(s) && current(s) != c) {
        if (current(s) == '\\' && following(s) == c) ++s.scan_cursor;  // drop the backslash
        token.push_back(current(s));
        ++s.scan_cursor;
      }
      if (!at_end(s)) ++s.scan_cursor;  // the closing quote
    } else if (c == '\\' && is_quote(following(s))) {
      token.push_back(following(s));
      s.scan_cursor += 2;
    } else {
      token.push_back(c);
      ++s.scan_cursor;
    }
  }
  if (!at_end(s)) ++s.scan_cursor;  // the one whitespace character that ended it
  append_argument(xstrdup(token));
}

void build_argv_from_block(CommandLineBlock block) {
  try {
    argv_capacity = kArgvGrowth;
    argument_vector = static_cast<char**>(xmalloc(argv_capacity * sizeof(char*)));

    std::string_view program = up_to_nul(block.program_path);
    std::string working_copy;
    working_copy.reserve(program.size());
    for (char c : program) working_copy.push_back(c == '\\' ? '/' : lower(c));
    argument_vector[0] = xstrdup(working_copy);

    // The working copy holds the whole argument text, however long.
    std::string_view text = up_to_nul(block.argument_text);
    std::size_t start = 0;
    while (start < text.size() && is_token_blank(text[start])) ++start;
    working_copy.assign(text.substr(start));
    argument_count = 1;

    ArgumentScan scan{working_copy};
    for (;;) {
      while (!at_end(scan) && is_token_blank(current(scan))) ++scan.scan_cursor;
      if (at_end(scan)) break;
      if (token_has_pattern(scan)) take_pattern_token(&scan);
      else take_plain_token(&scan);
    }
  } catch (const std::bad_alloc&) {
    // A working string that could not grow: the same stop as the heap's.
    memory_shortage();
  }
}

void build_argv() {
  CommandLineBlock block;
  try {
    block = command_line_block();
  } catch (const std::bad_alloc&) {
    memory_shortage();  // the block's text could not be made
  }
  build_argv_from_block(block);
}

void release_argv() {
  if (argument_vector == nullptr) return;
  for (int i = 0; i < argument_count; ++i) heap_release(argument_vector[i]);
  heap_release(argument_vector);
  argument_vector = nullptr;
  if (argument_found_paths != nullptr) {
    for (int i = 0; i < argument_count; ++i)
      heap_release(const_cast<char*>(argument_found_paths[i].data()));
    heap_release(argument_found_paths);
    argument_found_paths = nullptr;
  }
  argument_count = 0;
  argv_capacity = 0;
}

}  // namespace vek
