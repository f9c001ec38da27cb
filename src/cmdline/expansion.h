// The parts of command-line expansion behind build_argv (cmdline.h): the
// builder's token readers over one argument text, the allocations that end
// the process when the heap has no room, the wildcard matcher, and path
// expansion. Internal to cmdline/ and its tests; the start-up needs only
// cmdline.h.
#pragma once

#include <cstddef>
#include <string_view>

#include "cmdline/cmdline.h"
#include "platform/platform.h"

namespace vek {

// ---- The argument vector ----

// The same, from a given block (its two texts end at their first NUL, if
// any).
void build_argv_from_block(CommandLineBlock block);
// Releases the vector and every string in it. The program never calls it;
// tests that build more than one vector in one process do.
void release_argv();

// ---- The token readers ----

// One run of the builder over an argument text: the working copy of the
// text, the position in it that the token readers share, and the separator
// that path expansion puts between a directory that came from expansion
// and a name: "/" at first, then the last "/" or "\" that a scan of a
// pattern found (expand_path). build_argv makes one, and hands it from one
// token to the next.
struct ArgumentScan {
  std::string_view scan_text;
  std::size_t scan_cursor = 0;
  char path_separator = '/';
};

// True when the token at scan_cursor holds "*", "?" or "[" outside a quoted
// section. Does not move scan_cursor.
bool token_has_pattern(const ArgumentScan& scan);
// Takes the token at scan_cursor, removes its quoting and appends it; leaves
// scan_cursor past the one whitespace character that ended it.
void take_plain_token(ArgumentScan* scan);
// Takes the token at scan_cursor raw, up to the first whitespace character
// even inside quotes, and appends its matches sorted, or the token itself
// when nothing matches; leaves scan_cursor on the whitespace or the end.
void take_pattern_token(ArgumentScan* scan);

// Stores a heap string (from xstrdup) as the next argument; the vector takes
// it over.
void append_argument(char* text);
// The same for a path that expansion found, with its found path, whose
// heap block argument_found_paths takes over.
void append_found_argument(char* shown, std::string_view found);

// Ends the process: "Memory shortage", the abnormal-termination message,
// status 3. Also when a search finds no memory to go on with.
[[noreturn]] void memory_shortage();

// The platform heap's allocate, resize and duplicate: each returns a valid
// block or ends the process ("Memory shortage", status 3).
void* xmalloc(std::size_t size);
void* xrealloc(void* block, std::size_t size);
char* xstrdup(std::string_view text);

// ---- The wildcard matcher ----

// Matches a whole name against a whole pattern: "*" any run, "?" any one
// character, "[...]" a set ("!" first negates it, "-" makes a range), every
// other character itself; letters without regard to case. Returns 1 for a
// match, 0 for none, and -1 for none found because the name ran out while
// the pattern still required a character (which ends every pending "*").
int match_pattern(std::string_view pattern, std::string_view name);
// True when the text holds "*", "?" or "[" anywhere.
bool has_pattern(std::string_view text);

// ---- Path expansion ----

// One path that expansion found: as the argument shows it, and the found
// path by which the search finds that very entry (base/text.h), whose
// bytes may hold NULs. Two heap blocks.
struct FoundPath {
  char* shown;
  char* found;
  std::size_t found_length;
  std::string_view found_path() const { return {found, found_length}; }
};
// A path list: a heap block of found paths, ended by one whose `shown` is
// null. Whoever receives one owns it and its strings.
using PathList = FoundPath*;
void release_path_list(PathList list);

// Every existing path that matches the pattern path, in directory order;
// *path_separator (ArgumentScan) becomes the last "/" or "\" that a scan
// of the pattern found, if any, and joins every match.
PathList expand_path(std::string_view path, char* path_separator);
// Every entry of dir (empty: the current directory) whose lowered name
// matches the pattern and does not begin with ".", as dir joined (by
// `path_separator`, where dir ends in none) with the lowered name, in
// directory order. A name that another entry of dir
// folds to as well (a case twin, "xt_DSCP.c" beside "xt_dscp.c") is joined
// with its own bytes instead, so that it shows as that entry's own. A name
// found in the current directory that begins like a drive designator
// ("x:notes") is written "./x:notes". Each found path is dir's (`dir_found`;
// empty: dir as typed) joined with the name as found. The search reads
// the found path of dir, whatever the bytes of the names in it.
PathList match_in_directory(std::string_view pattern, std::string_view dir, char path_separator,
                            std::string_view dir_found = {});
// True when the path (a found path, or one as typed) names an existing
// directory.
bool is_directory_path(std::string_view path);
// The order of one pattern's results: byte by byte, bytes unsigned.
int compare_names(const char* a, const char* b);

}  // namespace vek
