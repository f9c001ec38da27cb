// The system services that vek relies on: file search over a path pattern
// with an attribute mask, the current drive and directory, the environment
// and the command-line block, the type of a standard handle, the text
// streams, the heap and the end of the process.
//
// Everything above this header is written as if it ran on a single-user
// system with drive letters, case-insensitive names, DOS attributes and
// packed DOS stamps. Two implementations sit behind it and are chosen at
// link time: the real one on Linux (platform/posix/) and an in-memory file
// system that the tests load from a fixture (tests/memfs/). What both share
// is written once in platform/common/: the text streams, the process end,
// the host's arguments and their argument text, the current drive, and the
// rules below. Each has its own heap, so that the in-memory one can be told
// to run out.
//
// On Windows the real one is platform/win32/ (the Win32 API, names in
// UTF-8), with its own standard handles and drives in the place of
// common/'s stream_handles.cpp and drive.cpp. It keeps the rules below but
// two: its drives are the system's (win32/drives.h), and a name without
// wildcards is looked up by the system, without regard to case by the
// system's own rule and by its short name too (win32/search.cpp).
//
// Rules that both implementations keep:
// - One drive, C: (number 3), whose root is "/". A leading "c:" or "C:"
//   names it: "c:" followed by a relative path is relative to the current
//   directory, "c:\..." and "c:/..." are absolute. Any other drive letter
//   names a drive that does not exist, and a search on it finds nothing.
// - "\" and "/" both separate components. Every component resolves without
//   regard to case: the exact name first, otherwise the first entry in
//   directory order whose name equals it with A-Z mapped to a-z on both
//   sides. When a search is open on the directory that holds the component
//   and its latest result is such an entry, that entry is taken, before the
//   exact name: a path that the -R walk built from a found name leads back
//   to that very entry, even where the host keeps names that differ only in
//   case (and one of them is the lower-cased one); when that entry is gone,
//   the component names nothing (never its twin).
// - A colon separates only in a drive designator, a letter and a colon as
//   the first two bytes of a path; anywhere else it is a byte of a name.
// - A name between two NUL bytes is one that path expansion found (a found
//   path, base/text.h): there only "/" separates, every other byte belongs
//   to the name, and a last component so written is a name, never a
//   pattern. No argument holds a NUL, so no path typed reads so.
// - A search pattern's last component may hold "*" and "?"; a pattern that
//   ends in ".*" also matches names without a dot. Without wildcards the
//   search finds the entry of that name itself, "." and ".." included
//   wherever their directory has them (every directory but the root, even
//   where they lead to the root), but never the root itself. A pattern that
//   ends in a separator finds that directory's own entry, or nothing when it
//   names a file.
// - Mask kSearchAll returns every entry, with the "." and ".." of every
//   directory but the root. Results come in directory order; several
//   searches may be open at once, each with its own position. A directory
//   that cannot be read makes the search find nothing, or end where the
//   read failed; its result code says so (kErrorAccessDenied).
// - Sizes are 64-bit; stamps are packed DOS stamps in local time (see
//   SearchRecord), never clamped; a date of 0 means no such stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vek {

// Attribute bits. The listing reads only the low byte.
inline constexpr uint16_t kAttrReadOnly = 0x01;
inline constexpr uint16_t kAttrHidden = 0x02;
inline constexpr uint16_t kAttrSystem = 0x04;
inline constexpr uint16_t kAttrVolume = 0x08;
inline constexpr uint16_t kAttrDirectory = 0x10;
inline constexpr uint16_t kAttrArchive = 0x20;
inline constexpr uint16_t kAttrDevice = 0x40;
// Set when the entry itself is a symbolic link (its other bits describe the
// target). Outside the low byte, so the listing never shows it; the -R walk
// reads it so that it never descends into a link.
inline constexpr uint16_t kAttrLink = 0x100;
// The kinds of entry that the host has beside files, directories and
// devices (of a link: of its target), outside the low byte as well: a fifo
// (a named pipe) and a socket. Only the -j listing names them.
inline constexpr uint16_t kAttrFifo = 0x200;
inline constexpr uint16_t kAttrSocket = 0x400;

// Files of every kind and directories, hidden and system ones included.
inline constexpr uint16_t kSearchAll = 0x17;

using SearchHandle = uint16_t;
// Passed in as the handle to ask for a new search.
inline constexpr SearchHandle kNewSearchHandle = 0xFFFF;

// The current drive is C:.
inline constexpr uint16_t kDriveC = 3;

// A stamp as the file system keeps it, for the -j listing: seconds since
// 1970-01-01 00:00:00 UTC (negative before), and the nanoseconds within
// that second (a file system that keeps coarser stamps gives zeros there).
struct ExactStamp {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool operator==(const ExactStamp&) const = default;
};

// One result of a file search. The record is reused from one step of a
// search to the next; its name keeps its storage, so a scan allocates
// nothing per entry once the longest name has been seen.
//
// Stamps are packed in local time: a time is hours << 11 | minutes << 5 |
// seconds / 2, a date (year - 1980) * 512 + month * 32 + day. From 1980 to
// 2107 a date is exactly the 16-bit packed DOS date; the host's stamps
// before 1980 (negative dates) and after 2107 are kept as they are, so
// that a listing shows and orders them as what they are. A date of 0 (no
// real date packs to it) means that the volume keeps no such stamp; a time
// of 0 is a stamp from 00:00:00 to 00:00:01.
struct SearchRecord {
  int32_t creation_date = 0;
  uint16_t creation_time = 0;
  int32_t access_date = 0;
  uint16_t access_time = 0;
  int32_t write_date = 0;
  uint16_t write_time = 0;
  uint64_t size = 0;            // bytes; a device's number; 0 for a directory
  uint64_t allocated_size = 0;  // not used by the listing
  uint16_t attributes = 0;
  std::string name;  // the entry's name, all its bytes
  // Under kSearchFieldsExactStamps: the last-write, last-access and
  // creation stamps to the precision that the volume keeps them, each
  // missing where it keeps none. From the same source as the packed ones.
  std::optional<ExactStamp> exact_write, exact_access, exact_creation;
  // Under kSearchFieldsLinkTarget, for an entry that is a symbolic link
  // (kAttrLink): its target, all its bytes, as the link holds it; else empty.
  std::string link_target;

  // Empties the record but keeps its strings' storage, and exchanges two
  // records, strings and all, without copying a name: what a scan does for
  // every entry.
  void clear() {
    creation_date = access_date = write_date = 0;
    creation_time = access_time = write_time = 0;
    size = allocated_size = 0;
    attributes = 0;
    name.clear();
    exact_write.reset();
    exact_access.reset();
    exact_creation.reset();
    link_target.clear();
  }
  friend void swap(SearchRecord& a, SearchRecord& b) noexcept {
    std::swap(a.creation_date, b.creation_date);
    std::swap(a.creation_time, b.creation_time);
    std::swap(a.access_date, b.access_date);
    std::swap(a.access_time, b.access_time);
    std::swap(a.write_date, b.write_date);
    std::swap(a.write_time, b.write_time);
    std::swap(a.size, b.size);
    std::swap(a.allocated_size, b.allocated_size);
    std::swap(a.attributes, b.attributes);
    a.name.swap(b.name);
    std::swap(a.exact_write, b.exact_write);
    std::swap(a.exact_access, b.exact_access);
    std::swap(a.exact_creation, b.exact_creation);
    a.link_target.swap(b.link_target);
  }
};

// What a search's caller reads of each record beyond the name. A search may
// leave out what is not asked for; kSearchFieldsAll fills every field that
// the text listing reads. The exact stamps and the link target, which only
// the -j listing reads, are asked for by their own bits.
enum SearchFields : uint16_t {
  kSearchFieldsNames = 0,         // name, directory bit, link bit
  kSearchFieldsAttributes = 0x1,  // every attribute bit
  kSearchFieldsSizes = 0x2,
  kSearchFieldsStored = 0x8,  // the hidden, system and archive bits
  kSearchFieldsWriteStamp = 0x10,
  kSearchFieldsAccessStamp = 0x20,
  kSearchFieldsCreationStamp = 0x40,
  kSearchFieldsStamps = 0x70,  // all three
  kSearchFieldsAll = 0x7B,
  // The three exact stamps (SearchRecord::exact_write, ...), whichever
  // packed stamps are asked for.
  kSearchFieldsExactStamps = 0x200,
  // A symbolic link's target (SearchRecord::link_target): one read of the
  // link for each.
  kSearchFieldsLinkTarget = 0x400,
};

// Not a field but a hint that may ride with the fields: the caller will look
// the names found up again (as path expansion does), so a scan may index
// the directory's folded names on the way.
inline constexpr SearchFields kSearchHintLookupsFollow = static_cast<SearchFields>(0x80);
// Another hint: the scan is the -R walk's subdirectory scan of a directory
// (see walk_begins), which asks for names only.
inline constexpr SearchFields kSearchHintSubdirectories = static_cast<SearchFields>(0x100);

// Why a search found nothing, or found no more: kErrorNoMoreFiles when
// nothing (more) matches, or the path leads to nothing; kErrorAccessDenied
// when the directory to be read is there but cannot be read (no
// permission, an I/O error, a file system whose server or daemon has gone
// away, no descriptor to be had); kErrorNotEnoughMemory when the layer had
// no memory to go on with (the search is then of no further use: close
// it).
inline constexpr uint16_t kErrorAccessDenied = 5;
inline constexpr uint16_t kErrorNotEnoughMemory = 8;
inline constexpr uint16_t kErrorNoMoreFiles = 18;

// Starts a search. *handle must be kNewSearchHandle. Returns 0 when a first
// match is in *record and *handle is open (close it with DosFindClose);
// any other value (kErrorNoMoreFiles, kErrorAccessDenied, ...): nothing
// matched and nothing is to be closed.
uint16_t DosFindFirst(std::string_view pattern, SearchHandle* handle, uint16_t mask,
                      SearchRecord* record, SearchFields fields = kSearchFieldsAll);
// Returns 0 when the next match is in *record; otherwise the search is
// exhausted (kErrorNoMoreFiles), its directory could no longer be read
// (kErrorAccessDenied), or memory ran out (kErrorNotEnoughMemory).
uint16_t DosFindNext(SearchHandle handle, SearchRecord* record);
uint16_t DosFindClose(SearchHandle handle);

// Why the latest DosFindFirst or DosFindNext that answered
// kErrorAccessDenied could not read its directory, in the system's own
// words ("Permission denied", "Input/output error"); empty when the system
// gave no reason. Valid until the next search call.
std::string_view search_failure_reason();

// The rule of the -R walk: whether it goes into the entry that its
// subdirectory scan found. It reads nothing but the record, and may be
// called on any thread.
using WalkRule = bool (*)(const SearchRecord& found);

// The listing's own work on the records of one directory, which the layer
// may do for a directory of the walk on a thread of its own, before the
// listing reaches it: `prepare` makes of the records that `next` gives (in
// the order in which the directory's listing scan would deliver them) what
// the listing makes of them, into `group`, an object of the listing's that
// `make` made (nullptr when memory ran out) and that serves later
// directories too until `discard`. False when it cannot (memory ran out):
// then the listing takes the records as they come. It may run on any
// thread, on several at once, each with a group of its own, and reads
// nothing that the listing's thread changes during the walk. The
// preparation stays valid until walk_ends, which gives every group back.
using NextRecord = bool (*)(void* records, SearchRecord* record);
struct GroupPreparation {
  void* (*make)();
  void (*discard)(void* group);
  bool (*prepare)(void* group, NextRecord next, void* records);
};

// An -R walk begins, and ends. Neither fails: a walk that memory runs out
// for is made of plain searches. In between, the caller lists the walk's top
// and then every directory that the walk goes into, in pre-order: each by a
// listing scan of "<directory>/*.*" with kSearchAll and `listing_fields`,
// read to the end and closed, then a subdirectory scan of the same pattern
// with kSearchFieldsNames | kSearchHintSubdirectories, open while the walk
// lists, one by one, the entries of that scan that `walked_into` admits (by
// paths built from the names found) and their subtrees. The layer may serve
// these scans from what it read before, and read the walk's next
// directories ahead of the listing on threads of its own, and there make
// their groups by `preparation` (prepared_group); either way each search
// returns what it would return without the walk (but that a subdirectory
// scan may leave out the entries that `walked_into` does not admit), and
// none of it can be seen otherwise. Nothing needs to be undone when the
// process ends during a walk.
void walk_begins(SearchFields listing_fields, WalkRule walked_into,
                 const GroupPreparation* preparation = nullptr);
void walk_ends();

// The group that `preparation` made for the walk's listing scan `handle`,
// which DosFindFirst has just opened (before any DosFindNext), or nullptr.
// With a group the scan is at its end: the group stands for its records,
// and it is the caller's to read until the scan is closed.
const void* prepared_group(SearchHandle handle);

// The current drive, 1 = A. Always kDriveC here (on Windows: the current
// directory's drive, or 0 when it lies on a share).
uint16_t DosQCurDisk(uint16_t* drive);
// The current directory of a drive (0 = current drive), without drive and
// without the leading backslash: "home\ann", or empty at the root. Returns 0
// on success.
uint16_t DosQCurDir(uint16_t drive, std::string* directory);

// How the host's own tools spell a path, for the paths that the -j listing
// writes: the separator between components, and whether a drive
// designator stays in front of a path ("c:\x" on Windows) or is turned
// into what it names on a host without drives ("c:\x" is "/x", "c:x" is
// "x"). Linux and the in-memory platform: "/", no drives; Windows: "\",
// drives.
struct HostPathStyle {
  char separator;
  bool drive_letters;
};
HostPathStyle host_path_style();

// The offset from UTC, in seconds east, of the listing's local time (TZ
// applies) at the instant `seconds` after 1970-01-01 00:00:00 UTC: on Linux
// the C library's, on Windows by the zone's rules of that year, in memory
// 0 (its stamps are given as they are). 0 where the host cannot say. Asked
// on the listing's thread only.
int32_t utc_offset_at(int64_t seconds);

// The value of the first environment entry of that exact name.
std::optional<std::string_view> environment_value(std::string_view name);

// The command-line block: the program's path, then the argument text.
struct CommandLineBlock {
  std::string_view program_path;
  std::string_view argument_text;
};
CommandLineBlock command_line_block();

// Hands the host's own arguments to the layer; the process entry calls it
// once before anything else.
void set_host_arguments(int argc, char** argv);

// The host's arguments as the start-up received them (argv[0] first).
int host_argument_count();
char** host_arguments();

// True when standard output is a character device (a terminal, the null
// device).
bool stdout_is_character_device();
// The same of standard error.
bool stderr_is_character_device();

// True when names are UTF-8 to the user: on Linux (and in the in-memory
// platform) when the locale that the environment names (LC_ALL, else
// LC_CTYPE, else LANG) has the codeset UTF-8; on Windows always, as its
// names are UTF-8 here and the console is switched to UTF-8. Asked once, at
// start; nothing of the C library's locale is set or read.
bool locale_is_utf8();

// Standard output: a text stream of the host (a "\n" goes out as a line
// feed on Linux, as CR LF on Windows), fully buffered, flushed at the end
// of the process.
void out_write(std::string_view text);
void out_char(char c);
void out_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard output as stored: no CR is added before a line feed, on any host
// (the -j listing's lines end in a bare line feed on Windows too). Buffered
// with the text stream's writes, in the order of the calls.
void out_write_raw(std::string_view text);

// Standard error: a text stream of the host, the same way, unbuffered.
void err_write(std::string_view text);
void err_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard error as stored: no CR is added before a line feed, on any host.
void err_write_raw(std::string_view text);

// Ends the process with this status after flushing standard output. When
// standard output could not be written, says so on standard error and ends
// with status 1 instead of 0.
[[noreturn]] void DosExit(int status);

// The heap. heap_allocate and heap_reallocate return nullptr when there is
// no room; nothing else fails.
void* heap_allocate(std::size_t size);
void* heap_reallocate(void* block, std::size_t size);
void heap_release(void* block);

}  // namespace vek
