// Command-line expansion: builds the argument vector that the listing's
// main receives, from the raw command-line block, before the listing runs.
//
// The argument text is split into tokens at whitespace (space, tab, CR, LF),
// honouring single and double quotes and a backslash before a quote. A
// token with an unquoted "*", "?" or "[" is a pattern: it is replaced by the
// sorted list of existing paths that match it (wildcards may stand in any
// component), or kept as typed when nothing matches. Every other token
// becomes one argument with its quoting removed.
//
// Nothing here has a fixed size: the working copy, tokens, directory parts
// and joined paths are sized from the data, and the argument vector and the
// path lists grow by 128 slots at a time without a bound. Memory comes from
// the platform heap through xmalloc, xrealloc and xstrdup; when the heap
// has no room, the process ends with "Memory shortage" and status 3.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace vek {

// ---- The argument vector ----

// What build_argv leaves for the listing: argument_vector[0] is the program
// name (A-Z lowered, "\" turned into "/"), then argument_count - 1
// arguments. At least one slot beyond the last argument is allocated, but
// no null entry is written there. The vector and its strings live until the
// process ends.
extern int argument_count;
extern char** argument_vector;
// Beside each argument that path expansion put in a pattern's place, the
// found path (base/text.h) by which a search finds that very entry: the
// directory part as typed, then each name that was found, between NUL
// bytes. Empty for an argument taken as it stands, which a search is given
// as it is. Null while expansion has put in no path; then as many slots as
// argument_vector has, living as long.
extern std::string_view* argument_found_paths;

// Reads the command-line block and builds the argument vector.
void build_argv();
// The same, from a given block (its two texts end at their first NUL, if
// any).
void build_argv_from_block(CommandLineBlock block);
// Releases the vector and every string in it. The program never calls it;
// tests that build more than one vector in one process do.
void release_argv();

// ---- The token readers (they exist only while build_argv runs) ----

// The working copy of the argument text, and the position in it that the
// token readers share.
extern std::string_view scan_text;
extern std::size_t scan_cursor;

// 1 when the token at scan_cursor holds "*", "?" or "[" outside a quoted
// section, else 0. Does not move scan_cursor.
int token_has_pattern();
// Takes the token at scan_cursor, removes its quoting and appends it; leaves
// scan_cursor past the one whitespace character that ended it.
void take_plain_token();
// Takes the token at scan_cursor raw, up to the first whitespace character
// even inside quotes, and appends its matches sorted, or the token itself
// when nothing matches; leaves scan_cursor on the whitespace or the end.
void take_pattern_token();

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
// 1 when the text holds "*", "?" or "[" anywhere, else 0.
int has_pattern(std::string_view text);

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

// The separator put between a directory that came from expansion and a
// name: "/" at first, then the last "/" or "\" that a scan of a pattern
// found. build_argv sets it to "/" when it starts.
extern char path_separator;

// Every existing path that matches the pattern path, in directory order.
PathList expand_path(std::string_view path);
// Every entry of dir (empty: the current directory) whose lowered name
// matches the pattern and does not begin with ".", as dir joined with the
// lowered name, in directory order. A name that another entry of dir
// folds to as well (a case twin, "xt_DSCP.c" beside "xt_dscp.c") is joined
// with its own bytes instead, so that it shows as that entry's own. A name
// found in the current directory that begins like a drive designator
// ("x:notes") is written "./x:notes". Each found path is dir's (`dir_found`;
// empty: dir as typed) joined with the name as found. The search reads
// the found path of dir, whatever the bytes of the names in it.
PathList match_in_directory(std::string_view pattern, std::string_view dir,
                            std::string_view dir_found = {});
// Nonzero when the path (a found path, or one as typed) names an existing
// directory.
int is_directory_path(std::string_view path);
// The order of one pattern's results: byte by byte, bytes unsigned.
int compare_names(const char* a, const char* b);

}  // namespace vek
