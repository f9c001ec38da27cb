// The contract suite: the rules that every implementation of
// platform/platform.h keeps (its opening comment), as one set of tests
// that runs on each of them: the Linux platform (tests/system, linked into
// vek_system_tests), the Windows platform under Wine (tests/windows,
// vek_win32_tests) and the in-memory platform (tests/memfs, vek_unit_tests,
// which every golden case runs on).
//
// Each host gives the suite the one thing that differs: a way to make a
// tree (Tree), by its own means, and what it can hold (Host). A case that
// needs what a host lacks (names that differ only in case, ":" in a name,
// the one drive C:, symbolic links, a directory that cannot be read, many
// open searches) is fenced: its name begins with what it needs, and it is
// skipped, saying why, on a host without it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Every case of the suite is a test of the suite named for the host
// (PosixContract, Win32Contract, MemfsContract), so that the three binaries'
// tests keep names of their own.
#define CONTRACT_TEST(name) TEST(VEK_CONTRACT_SUITE, name)

namespace vek::contract {

// What the host under test can hold and do.
struct Host {
  // One drive, C: (number 3), whose root is "/" (Linux, memfs); Windows
  // has the system's drives.
  bool one_drive = false;
  // Names that differ only in case, side by side in one directory.
  bool case_twins = false;
  // Names that hold ":" or "\", which no Windows volume holds.
  bool odd_names = false;
  // A leading "." makes an entry hidden (Linux, memfs); Windows keeps the
  // hidden bit itself.
  bool dot_names_hidden = false;
  // Symbolic links, to directories and to files, and links to nothing.
  bool links = false;
  // Tens of thousands of searches open at once at little cost (memfs,
  // Windows). On Linux each new search looks through the open ones (for the
  // hint rule and for a directory to start from), so 0xFFFE of them take
  // minutes; its table of handles is the shared one all the same
  // (platform/common/search_handles.h, tests/unit/search_handles_test.cpp).
  bool many_open_searches = false;
};
const Host& host();

// A fresh tree for one test, made by the host's own means, and the current
// directory while the test runs (the one before is the current directory
// again at its end). Paths given to it are relative to the tree, "/"
// between components; the paths it gives are absolute, spelled as a search
// takes them on this host.
class Tree {
 public:
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The tree's own path, and a path inside it.
  std::string path() const;
  std::string at(std::string_view relative) const;
  // The root of the tree's drive ("/", "C:\"), and the directory just below
  // that root on the way to the tree ("/tmp", "C:\users").
  std::string root() const;
  std::string top() const;
  // The tree's drive designator, lower-cased ("c:"), and the attributes
  // that the host keeps for the root (directory, read-only, hidden,
  // system), which ".." of a directory just below it shows.
  std::string drive() const;
  uint16_t root_attributes() const;
  // Makes an absolute path the current directory (until the next enter, or
  // the test's end).
  void enter(const std::string& path);

  void dir(std::string_view relative);
  void file(std::string_view relative, uint64_t size = 0);
  // Sets the read-only, hidden, system and archive bits of an entry
  // (kAttrReadOnly, ...) exactly, as the host keeps them.
  void attributes(std::string_view relative, uint16_t bits);
  // Sets the last-write and last-access stamps, seconds since 1970 UTC.
  void stamps(std::string_view relative, std::time_t write, std::time_t access);
  // A symbolic link at `relative` whose target is `target` (Host::links).
  void link(std::string_view relative, std::string_view target);
  void remove(std::string_view relative);
  // The names of a directory of the tree (empty: the tree itself) in the
  // order that the host reads them, "." and ".." included.
  std::vector<std::string> read_order(std::string_view relative = "") const;
  // The names of the root's entries in the order that the host reads them,
  // without "." and "..".
  std::vector<std::string> root_order() const;

  // Makes a directory of the tree one that the searches of run_refused()
  // cannot read, though they may still look names up in it; false where
  // the host cannot (Windows under Wine).
  bool make_unreadable(std::string_view relative);
  // Runs `body` where that holds (on Linux in a child process as an
  // unprivileged user, as root reads every directory); an expectation
  // that fails in it fails the test.
  void run_refused(const std::function<void()>& body);

 private:
  struct State;
  State* state_;
};

}  // namespace vek::contract
