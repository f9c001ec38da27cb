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
//
// This header is what the start-up uses: build_argv and the vector it
// leaves. The token readers, the wildcard matcher and path expansion that
// build_argv runs are in expansion.h, for the tests.
#pragma once

#include <string_view>

namespace vek {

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

}  // namespace vek
