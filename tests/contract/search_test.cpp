// The contract of the file search, on every implementation
// (contract.h): how a path resolves (separators, case, the hint rule, ".",
// "..", roots, a final separator, drives), which entries a pattern and a
// mask find and in which order, searches open side by side, the handles
// and their bound, and what a search answers when it finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "contract/contract.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace vek {
namespace {

using contract::host;
using contract::Tree;
using test_support::find_all;
using test_support::find_one;
using test_support::named;
using test_support::names;

using Names = std::vector<std::string>;

Names found_names(std::string_view pattern, uint16_t mask = kSearchAll) {
  return names(find_all(pattern, mask));
}

Names sorted(Names v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The names of `order` that are also in `wanted`, in the order of `order`.
Names in_order(const Names& order, const Names& wanted) {
  Names result;
  for (const std::string& n : order)
    if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) result.push_back(n);
  return result;
}

// The first of `candidates` in the order in which the host reads `dir`.
std::string first_in_order(const Tree& tree, std::string_view dir, const Names& candidates) {
  Names order = in_order(tree.read_order(dir), candidates);
  return order.empty() ? std::string() : order.front();
}

// A path with every "\" turned into "/", and every "/" into "\".
std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}
std::string with_backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// An absolute path with the tree's drive designator in front, where it has
// none (Linux, memfs: "c:/tmp/x").
std::string with_drive(const Tree& tree, const std::string& path) {
  return begins_with_drive(path) ? path : tree.drive() + path;
}
// The same path without it ("\users\x" on Windows, "/tmp/x" elsewhere).
std::string without_drive(const std::string& path) {
  return begins_with_drive(path) ? path.substr(2) : path;
}

// The first search's result code; a search that opened is closed again.
uint16_t first_result(std::string_view pattern, SearchHandle* handle_out = nullptr) {
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  uint16_t result = DosFindFirst(pattern, &handle, kSearchAll, &record);
  if (handle_out != nullptr) *handle_out = handle;
  if (result == 0) DosFindClose(handle);
  return result;
}

constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kTooManyOpenFiles = 4;

#define SKIP_UNLESS(ability, why) \
  if (!host().ability) GTEST_SKIP() << "this host " why

// --- Components: separators, case, drives ---

CONTRACT_TEST(EveryComponentResolvesWithoutRegardToCase) {
  Tree tree;
  tree.dir("Src");
  tree.dir("Src/Sub");
  tree.file("Src/Sub/Main.C", 1);
  const std::string base = tree.path();
  for (const char* rest :
       {"/Src/Sub/Main.C", "/SRC/SUB/MAIN.C", "/src/sub/main.c", "\\sRc\\sUb\\mAiN.c"}) {
    SCOPED_TRACE(rest);
    EXPECT_EQ(found_names(base + rest), Names{"Main.C"});
  }
  EXPECT_EQ(found_names(base + "/SRC/sub/*.*", 0), Names{"Main.C"});
  EXPECT_TRUE(found_names(base + "/src/sub/main.cc").empty());
  EXPECT_TRUE(found_names(base + "/src/nosub/main.c").empty());
}

CONTRACT_TEST(BothSeparatorsAnyNumberOfThem) {
  Tree tree;
  tree.dir("d");
  tree.file("d/f.txt");
  const std::string back = with_backslashes(tree.path()), slashes = with_slashes(tree.path());
  EXPECT_EQ(found_names(back + "\\D\\F.TXT"), Names{"f.txt"});
  EXPECT_EQ(found_names(slashes + "/d/f.txt"), Names{"f.txt"});
  EXPECT_EQ(found_names(back + "/d\\f.txt"), Names{"f.txt"});
  EXPECT_EQ(found_names(slashes + "//d///f.txt"), Names{"f.txt"});
  EXPECT_EQ(found_names(with_drive(tree, back) + "\\D\\F.TXT"), Names{"f.txt"});
  EXPECT_EQ(found_names(with_drive(tree, slashes) + "/d/f.txt"), Names{"f.txt"});
  // Relative to the current directory, with and without its drive.
  EXPECT_EQ(found_names(tree.drive() + "d/f.txt"), Names{"f.txt"});
  EXPECT_EQ(found_names(tree.drive() + "D\\F.TXT"), Names{"f.txt"});
  EXPECT_EQ(found_names("d/f.txt"), Names{"f.txt"});
  EXPECT_EQ(sorted(found_names(tree.drive() + "*.*", 0)), Names{});  // only a directory here
  EXPECT_EQ(found_names(tree.drive() + "*.*", kAttrDirectory),
            in_order(tree.read_order(), {".", "..", "d"}));
}

// Every drive letter but C names a drive that does not exist.
CONTRACT_TEST(OneDrive_OtherDriveLettersNameNothing) {
  SKIP_UNLESS(one_drive, "has the system's drives (tests/windows: Drives)");
  Tree tree;
  tree.dir("d");
  tree.file("d/f.txt");
  for (const char* drive : {"d:", "D:", "a:", "z:"}) {
    SCOPED_TRACE(drive);
    EXPECT_TRUE(found_names(drive + tree.path() + "/d/f.txt").empty());
    EXPECT_TRUE(found_names(drive + tree.path() + "/d/*.*").empty());
  }
  EXPECT_TRUE(found_names("e:d/f.txt").empty());
  EXPECT_EQ(found_names("C:" + tree.path() + "/d/f.txt"), Names{"f.txt"});
}

// --- Case twins and the hint rule ---

CONTRACT_TEST(CaseTwins_AnExactNameWinsOverOneThatDiffersInCase) {
  SKIP_UNLESS(case_twins, "keeps no names that differ only in case");
  Tree tree;
  tree.file("abc", 1);
  tree.file("ABC", 2);
  tree.file("Abc", 3);
  EXPECT_EQ(found_names(tree.at("abc")), Names{"abc"});
  EXPECT_EQ(found_names(tree.at("ABC")), Names{"ABC"});
  EXPECT_EQ(found_names(tree.at("Abc")), Names{"Abc"});
  // No exact match: the first in directory order.
  EXPECT_EQ(found_names(tree.at("aBC")), Names{first_in_order(tree, "", {"abc", "ABC", "Abc"})});
}

// Two directories whose names differ only in case: a path built from a
// found name, lower-cased, leads back to that very entry while the search
// that found it is open on their directory.
CONTRACT_TEST(CaseTwins_TheHintRuleLeadsBackToTheEntryFound) {
  SKIP_UNLESS(case_twins, "keeps no names that differ only in case");
  Tree tree;
  for (const char* twin : {"Dup", "DUP", "dup"}) {
    tree.dir(twin);
    tree.file(std::string(twin) + "/in-" + twin);
  }
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(tree.path() + "/*.*", &handle, kSearchAll, &record), 0);
  Names seen;
  std::string latest;
  do {
    latest = record.name;
    if (record.name[0] == '.') continue;
    seen.push_back(record.name);
    // The lower-cased path names the entry just found, even where "dup"
    // itself exists.
    EXPECT_EQ(found_names(tree.path() + "/dup/*.*", 0), Names{"in-" + record.name});
    EXPECT_EQ(found_names(tree.path() + "/DUP/IN-" + record.name), Names{"in-" + record.name});
    EXPECT_EQ(names(find_all(tree.path() + "/dup")), Names{record.name});
  } while (DosFindNext(handle, &record) == 0);
  // After the last result the hint stays with it ("." and ".." give none).
  EXPECT_EQ(found_names(tree.path() + "/dup/*.*", 0),
            Names{"in-" + (latest[0] == '.' ? std::string("dup") : latest)});
  EXPECT_EQ(DosFindClose(handle), 0);
  EXPECT_EQ(sorted(seen), (Names{"DUP", "Dup", "dup"}));
  // With no search open the exact name wins again.
  EXPECT_EQ(found_names(tree.path() + "/dup/*.*", 0), Names{"in-dup"});
}

// The entry that the hint names is removed after the search returned it,
// while its twin (a name that differs only in case) stays: a path to it,
// by its own name or lower-cased, leads nowhere, as the -R walk must see
// it, and never into the twin. With the walk announced too, where a host
// may serve the subdirectory scan from what its listing scan read.
CONTRACT_TEST(CaseTwins_AHintedEntryThatIsGoneLeadsNowhere) {
  SKIP_UNLESS(case_twins, "keeps no names that differ only in case");
  Tree tree;
  for (bool announced : {false, true}) {
    SCOPED_TRACE(announced);
    const std::string name = announced ? "walked" : "top";
    tree.dir(name);
    tree.dir(name + "/sub");
    tree.file(name + "/sub/only_in_sub");
    tree.dir(name + "/Sub");
    tree.file(name + "/Sub/only_in_Sub");
    const std::string top = tree.at(name);
    auto fields = static_cast<SearchFields>(kSearchFieldsNames | kSearchHintSubdirectories);
    if (announced) {
      walk_begins(kSearchFieldsAll, [](const SearchRecord& r) {
        return r.name[0] != '.' && (r.attributes & kAttrDirectory) != 0;
      });
      EXPECT_EQ(names(find_all(top + "/*.*")).size(), 4u);  // its listing scan
    }
    SearchHandle handle = kNewSearchHandle;
    SearchRecord record;
    ASSERT_EQ(DosFindFirst(top + "/*.*", &handle, kSearchAll, &record, fields), 0);
    bool met = false;
    do {
      if (record.name != "Sub") continue;
      met = true;
      EXPECT_EQ(found_names(top + "/Sub/*.*", 0), Names{"only_in_Sub"});
      tree.remove(name + "/Sub");
      for (const char* path : {"/Sub/*.*", "/sub/*.*", "/SUB/*.*", "/Sub", "/sub/only_in_sub"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(find_all(top + path).empty());
      }
    } while (DosFindNext(handle, &record) == 0);
    EXPECT_EQ(DosFindClose(handle), 0);
    if (announced) walk_ends();
    EXPECT_TRUE(met);
    // With no search open, the exact name is what it names again.
    EXPECT_EQ(found_names(top + "/sub/*.*", 0), Names{"only_in_sub"});
  }
}

CONTRACT_TEST(CaseTwins_TheHintHoldsForTheSameDirectoryReachedByAnotherPath) {
  SKIP_UNLESS(case_twins, "keeps no names that differ only in case");
  Tree tree;
  tree.dir("Dup");
  tree.dir("DUP");
  tree.file("Dup/in-Dup");
  tree.file("DUP/in-DUP");
  tree.dir("other");
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(tree.path() + "/other/../*.*", &handle, kSearchAll, &record), 0);
  int checked = 0;
  do {
    if (record.name != "Dup" && record.name != "DUP") continue;
    EXPECT_EQ(found_names(tree.path() + "/dup/*.*", 0), Names{"in-" + record.name});
    ++checked;
  } while (DosFindNext(handle, &record) == 0);
  EXPECT_EQ(DosFindClose(handle), 0);
  EXPECT_EQ(checked, 2);
}

CONTRACT_TEST(CaseTwins_AHintFromAnotherDirectoryDoesNotApply) {
  SKIP_UNLESS(case_twins, "keeps no names that differ only in case");
  Tree tree;
  tree.dir("Dup");
  tree.dir("DUP");
  tree.file("Dup/in-Dup");
  tree.file("DUP/in-DUP");
  const std::string first = first_in_order(tree, "", {"Dup", "DUP"});
  const std::string second = first == "Dup" ? "DUP" : "Dup";
  // Elsewhere, an entry named like the second one.
  tree.dir("other");
  tree.dir("other/" + second);
  SearchHandle handle = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(tree.path() + "/other/" + second, &handle, kSearchAll, &record), 0);
  EXPECT_EQ(record.name, second);
  EXPECT_EQ(found_names(tree.path() + "/dup/*.*", 0), Names{"in-" + first});
  EXPECT_EQ(DosFindClose(handle), 0);
}

// --- Names that only some hosts hold ---

// A colon separates only in a drive designator: "ab:cd", "x:notes" and a
// directory "a:b" are names, and a found name between NUL bytes is taken
// as it stands, "\" and all.
CONTRACT_TEST(OddNames_ColonsAndBackslashesAreBytesOfNames) {
  SKIP_UNLESS(odd_names, "holds no names with \":\" or \"\\\"");
  Tree tree;
  tree.file("ab:cd", 1);
  tree.file("x:notes", 2);
  tree.dir("a:b");
  tree.file("a:b/in", 3);
  tree.dir("q\\r");
  tree.file("q\\r/s", 4);
  EXPECT_EQ(found_names(tree.at("ab:cd")), Names{"ab:cd"});
  EXPECT_EQ(found_names(tree.at("AB:CD")), Names{"ab:cd"});
  EXPECT_EQ(found_names(tree.at("a:b/*.*"), 0), Names{"in"});
  EXPECT_EQ(found_names("./x:notes"), Names{"x:notes"});
  EXPECT_TRUE(found_names("x:notes").empty());  // the drive x: and "notes"
  std::string found = tree.path() + "/";
  append_found_name(&found, "q\\r");
  EXPECT_EQ(found_names(found), Names{"q\\r"});
  EXPECT_EQ(found_names(found + "/*.*", 0), Names{"s"});
  EXPECT_TRUE(found_names(tree.at("q\\r")).empty());  // typed, "\" separates
}

// A found name is a name, never a pattern, wherever it stands.
CONTRACT_TEST(AFoundNameIsTakenAsItStands) {
  Tree tree;
  tree.dir("Dir");
  tree.file("Dir/File.txt", 5);
  std::string dir = tree.path() + "/";
  append_found_name(&dir, "Dir");
  std::string file = dir + "/";
  append_found_name(&file, "File.txt");
  EXPECT_EQ(found_names(file), Names{"File.txt"});
  EXPECT_EQ(found_names(dir + "/*.*", 0), Names{"File.txt"});
  EXPECT_EQ(found_names(dir + "/"), Names{"Dir"});
  std::string star = tree.path() + "/";
  append_found_name(&star, "*");
  EXPECT_TRUE(found_names(star).empty());  // no entry is named "*"
}

// --- Patterns, order, masks ---

// "*" any run, "?" any one character, letters without regard to case; a
// pattern that ends in ".*" matches a name without a dot too; never the
// host's own matcher (which would take page.html for *.htm by its short
// name on Windows).
CONTRACT_TEST(TheDotStarRuleAndWildcards) {
  Tree tree;
  tree.dir("dots");
  for (const char* n : {"noext", "a.c", "b.C", "ab.cc", "x.y.z", ".hidden"})
    tree.file(std::string("dots/") + n);
  tree.dir("pages");
  for (const char* n : {"page.html", "page.htm", "README", "notes.TXT", "a.b.c"})
    tree.file(std::string("pages/") + n);
  struct Case {
    const char* directory;
    const char* pattern;
    Names names;
  };
  const Case cases[] = {
      {"dots", "*.*", {".", "..", "noext", "a.c", "b.C", "ab.cc", "x.y.z", ".hidden"}},
      {"dots", "*", {".", "..", "noext", "a.c", "b.C", "ab.cc", "x.y.z", ".hidden"}},
      {"dots", "*.c", {"a.c", "b.C"}},
      {"dots", "?.C", {"a.c", "b.C"}},
      {"dots", "NOEXT.*", {"noext"}},
      {"dots", "noext.c*", {}},
      {"dots", "*.z", {"x.y.z"}},
      {"dots", ".*", {".", "..", ".hidden"}},
      {"dots", "??.*", {"ab.cc"}},  // ".." holds a dot, so the rule does not apply to it
      {"pages", "*.htm", {"page.htm"}},
      {"pages", "*.HTM*", {"page.htm", "page.html"}},
      {"pages", "page.ht?", {"page.htm"}},
      {"pages", "readme.*", {"README"}},
      {"pages", "*.txt", {"notes.TXT"}},
      {"pages", "*.c", {"a.b.c"}},
      {"pages", "?????", {"a.b.c"}},
      {"pages", "????", {}},
      {"pages", "*", {".", "..", "README", "a.b.c", "notes.TXT", "page.htm", "page.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.pattern);
    const Names order = tree.read_order(c.directory);
    EXPECT_EQ(found_names(tree.at(c.directory) + "/" + c.pattern), in_order(order, c.names));
    EXPECT_EQ(found_names(std::string(c.directory) + "\\" + c.pattern), in_order(order, c.names));
  }
}

CONTRACT_TEST(ResultsComeInTheHostsOrder) {
  Tree tree;
  for (int i = 0; i < 300; ++i) tree.file("file" + std::to_string(i * 7919 % 1000));
  EXPECT_EQ(found_names(tree.path() + "/*.*"), tree.read_order());
}

// Hidden, system and directory entries come back only when the mask names
// their bit; read-only and archive never turn an entry away. First with
// the attributes as the host sets them, then as a table of masks.
CONTRACT_TEST(TheMaskTurnsAwayHiddenSystemAndDirectories) {
  Tree tree;
  struct File {
    const char* name;
    uint16_t set;
  };
  const File files[] = {
      {"plain", 0},
      {"archived", kAttrArchive},
      {"readonly", kAttrReadOnly},
      {"hidden", kAttrHidden},
      {"system", kAttrSystem},
      {"all", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive},
  };
  tree.dir("set");
  for (const File& f : files) {
    tree.file(std::string("set/") + f.name);
    tree.attributes(std::string("set/") + f.name, f.set);
  }
  tree.dir("set/dir");
  tree.attributes("set/dir", kAttrHidden);
  std::vector<SearchRecord> all = find_all(tree.at("set") + "/*");
  for (const File& f : files) {
    const SearchRecord* r = named(all, f.name);
    ASSERT_NE(r, nullptr) << f.name;
    // Wine reports the archive bit on every file whatever was set; the
    // other bits must be exactly those set.
    uint16_t seen = r->attributes & 0xFF;
    EXPECT_EQ(seen & ~kAttrArchive, f.set & ~kAttrArchive) << f.name;
    if (f.set & kAttrArchive) {
      EXPECT_TRUE(seen & kAttrArchive) << f.name;
    }
  }
  ASSERT_NE(named(all, "dir"), nullptr);
  EXPECT_EQ(named(all, "dir")->attributes & 0xFF, kAttrDirectory | kAttrHidden);
  tree.enter(tree.at("set"));
  EXPECT_EQ(sorted(found_names("*", 0)), (Names{"archived", "plain", "readonly"}));
  EXPECT_EQ(sorted(found_names("*", kAttrHidden)),
            (Names{"archived", "hidden", "plain", "readonly"}));
  EXPECT_EQ(sorted(found_names("*", kAttrHidden | kAttrSystem)),
            (Names{"all", "archived", "hidden", "plain", "readonly", "system"}));
  EXPECT_EQ(sorted(found_names("*", kAttrDirectory)),
            (Names{".", "..", "archived", "plain", "readonly"}));
  EXPECT_FALSE(find_one("hidden", 0));
  EXPECT_TRUE(find_one("hidden", kAttrHidden));

  // A leading dot hides an entry on the hosts whose names say so.
  bool dots = host().dot_names_hidden;
  tree.dir("mask");
  tree.file("mask/plain");
  tree.file("mask/hid");
  tree.attributes("mask/hid", kAttrHidden);
  tree.file("mask/sys");
  tree.attributes("mask/sys", kAttrSystem);
  tree.file("mask/ro");
  tree.attributes("mask/ro", kAttrReadOnly);
  tree.file("mask/arc");
  tree.attributes("mask/arc", kAttrArchive | kAttrReadOnly);
  tree.dir("mask/dir");
  if (dots) {
    tree.file("mask/.dot");
    tree.dir("mask/.dotdir");
  }
  const Names order = tree.read_order("mask");
  const std::string pattern = tree.at("mask") + "/*.*";
  struct Case {
    uint16_t mask;
    Names names;
  };
  const Case cases[] = {
      {0x00, {"plain", "ro", "arc"}},
      {0x01, {"plain", "ro", "arc"}},
      {0x02, {"plain", ".dot", "hid", "ro", "arc"}},
      {0x04, {"plain", "sys", "ro", "arc"}},
      {0x10, {".", "..", "plain", "ro", "arc", "dir"}},
      {0x16, {".", "..", "plain", ".dot", "hid", "sys", "ro", "arc", "dir", ".dotdir"}},
      {kSearchAll, {".", "..", "plain", ".dot", "hid", "sys", "ro", "arc", "dir", ".dotdir"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(found_names(pattern, c.mask), in_order(order, c.names));
  }
  // The mask applies to a search without wildcards as well.
  EXPECT_TRUE(found_names(tree.at("mask/hid"), 0).empty());
  EXPECT_TRUE(found_names(tree.at("mask/dir"), 0x06).empty());
  EXPECT_EQ(found_names(tree.at("mask/dir"), 0x10), Names{"dir"});
}

// --- A final separator, ".", "..", roots ---

CONTRACT_TEST(AFinalSeparatorNamesADirectory) {
  Tree tree;
  tree.dir("Src");
  tree.file("Src/a.c");
  tree.file("file");
  struct Case {
    const char* rest;
    Names names;
  };
  std::vector<Case> cases = {
      {"src/", {"Src"}},   {"SRC\\", {"Src"}}, {"src//", {"Src"}}, {"Src\\\\", {"Src"}},
      {"src/a.c/", {}},    {"file/", {}},      {"missing/", {}},   {"src/./", {"."}},
      {"src/../", {".."}}, {"src/*/", {}},     {"S*\\", {}},
  };
  if (host().links) {
    tree.link("to-src", "Src");
    tree.link("to-file", "file");
    cases.push_back({"to-src/", {"to-src"}});
    cases.push_back({"to-file/", {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(found_names(tree.path() + "/" + c.rest), c.names);
    EXPECT_EQ(found_names(c.rest), c.names);  // relative to the current directory
  }
  std::vector<SearchRecord> r = find_all(tree.path() + "/Src/");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].attributes & kAttrDirectory, kAttrDirectory);
  tree.enter(tree.at("Src"));
  EXPECT_EQ(found_names("./"), Names{"."});
}

CONTRACT_TEST(ARootIsNeverFoundButItsEntriesAre) {
  Tree tree;
  const std::string root = tree.root(), drive = tree.drive();
  for (const std::string& path : {root, root + ".", root + "..", root + "../..", std::string("/"),
                                  std::string("\\"), std::string("//"), drive, drive + "\\",
                                  drive + "/", drive + "\\.", drive + "\\..", drive + "/../.."}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(found_names(path).empty());
  }
  // The root has no "." and "..".
  const Names expected = tree.root_order();
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(found_names(root + "*.*"), expected);
  EXPECT_EQ(found_names(drive + "\\*.*"), expected);
  EXPECT_EQ(found_names(root + "../*.*"), expected);  // ".." at a root stays there
  EXPECT_EQ(found_names(root + "..\\*"), expected);
  for (const std::string& n : found_names(root + ".*")) {
    EXPECT_NE(n, ".");
    EXPECT_NE(n, "..");
  }
  tree.enter(root);
  EXPECT_TRUE(found_names(".").empty());
  EXPECT_TRUE(found_names("..").empty());
  EXPECT_TRUE(found_names(drive + ".").empty());
  EXPECT_EQ(found_names("*.*"), expected);
  EXPECT_EQ(found_names(drive + "*.*"), expected);
}

// "." and ".." are entries of every directory but a root, with the
// attributes and stamps of the directory and of its parent; as components,
// "." stays and ".." steps out of a directory that is there.
CONTRACT_TEST(DotAndDotDot) {
  Tree tree;
  tree.dir("sub");
  tree.dir("sub/inner");
  tree.file("sub/inner/f");
  tree.file("file.txt");
  tree.stamps("sub/inner", test_support::utc_seconds(2001, 1, 1, 12, 0, 0),
              test_support::utc_seconds(2001, 1, 1, 12, 0, 0));
  tree.stamps("sub", test_support::utc_seconds(2002, 2, 2, 12, 0, 0),
              test_support::utc_seconds(2002, 2, 2, 12, 0, 0));
  std::vector<SearchRecord> dot = find_all(tree.path() + "/sub/inner/.");
  ASSERT_EQ(dot.size(), 1u);
  EXPECT_EQ(dot[0].name, ".");
  EXPECT_EQ(dot[0].attributes, kAttrDirectory);  // not hidden
  EXPECT_EQ(dot[0].write_date, test_support::packed_date(2001, 1, 1));
  std::vector<SearchRecord> up = find_all(tree.path() + "/sub/inner/..");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].name, "..");
  EXPECT_EQ(up[0].attributes, kAttrDirectory);
  EXPECT_EQ(up[0].write_date, test_support::packed_date(2002, 2, 2));
  // As components.
  EXPECT_EQ(found_names(tree.path() + "/sub/./inner/../INNER"), Names{"inner"});
  EXPECT_EQ(found_names(tree.path() + "/sub/inner/../../sub"), Names{"sub"});
  EXPECT_EQ(found_names("sub\\inner\\..\\inner\\*"),
            in_order(tree.read_order("sub/inner"), {".", "..", "f"}));
  EXPECT_EQ(found_names("./sub/./inner/f"), Names{"f"});
  // In a scan, with the stamps of the directory and of its parent.
  std::vector<SearchRecord> all = find_all(tree.path() + "/sub/inner/*.*");
  EXPECT_EQ(names(all), in_order(tree.read_order("sub/inner"), {".", "..", "f"}));
  for (const SearchRecord& r : all) {
    if (r.name == "f") continue;
    EXPECT_EQ(r.attributes, kAttrDirectory) << r.name;
    EXPECT_EQ(r.write_date, r.name == "." ? dot[0].write_date : up[0].write_date) << r.name;
  }
  // The attributes of the directory itself, and of its parent.
  tree.attributes("sub", kAttrHidden);
  EXPECT_EQ(find_one("sub\\.")->attributes & 0xFF, kAttrDirectory | kAttrHidden);
  EXPECT_EQ(find_one("sub\\inner\\..")->attributes & 0xFF, kAttrDirectory | kAttrHidden);
  // ".." steps only out of a directory that is there.
  EXPECT_FALSE(find_one("missing\\..\\file.txt"));
  EXPECT_FALSE(find_one("file.txt\\..\\file.txt"));
  EXPECT_FALSE(find_one("file.txt\\."));
  EXPECT_FALSE(find_one("file.txt\\.."));
  EXPECT_TRUE(find_one("sub\\..\\file.txt"));
  tree.enter(tree.at("sub"));
  EXPECT_EQ(found_names("."), Names{"."});
  EXPECT_EQ(found_names(".."), Names{".."});
  EXPECT_EQ(found_names("inner/.."), Names{".."});
}

// ".." of a directory just below a root is that directory's entry, leads
// to the root and shows the root's attributes; only the root's own "."
// and ".." do not exist.
CONTRACT_TEST(DotDotOfADirectoryBelowTheRoot) {
  Tree tree;
  const std::string top = tree.top(), root = tree.root();
  ASSERT_GT(top.size(), root.size());
  for (const std::string& path : {top + "/..", top + "/../", top + "\\..", top + "\\..\\",
                                  with_drive(tree, top) + "/..", without_drive(top) + "\\.."}) {
    SCOPED_TRACE(path);
    std::vector<SearchRecord> up = find_all(path);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].name, "..");
    EXPECT_EQ(up[0].attributes & (kAttrDirectory | kAttrHidden | kAttrSystem | kAttrReadOnly),
              tree.root_attributes());
  }
  EXPECT_EQ(found_names(top + "/."), Names{"."});
  const std::string top_name = top.substr(root.size());
  for (const std::string& path :
       {top + "/../..", top + "/../.", top + "/../" + top_name + "/../.."}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(found_names(path).empty());
  }
  tree.enter(top);
  EXPECT_EQ(found_names(".."), Names{".."});
  EXPECT_EQ(found_names(tree.drive() + ".."), Names{".."});
  EXPECT_TRUE(found_names("../..").empty());
}

// --- Searches side by side; handles ---

CONTRACT_TEST(SearchesOpenSideBySideKeepTheirOwnPositions) {
  Tree tree;
  tree.dir("one");
  tree.dir("two");
  for (int i = 0; i < 50; ++i) {
    tree.file("one/a" + std::to_string(i));
    tree.file("two/b" + std::to_string(i));
  }
  const Names one = tree.read_order("one"), two = tree.read_order("two");
  // Two searches of one directory, one of another, and one of the first
  // again by another spelling, stepped in turn.
  const std::string patterns[] = {tree.path() + "/one/*.*", tree.path() + "/two/*.*",
                                  tree.path() + "/one/*.*", tree.path() + "/ONE/./*.*"};
  const Names* expected[] = {&one, &two, &one, &one};
  SearchHandle handles[4];
  Names got[4];
  SearchRecord record;
  for (int i = 0; i < 4; ++i) {
    handles[i] = kNewSearchHandle;
    ASSERT_EQ(DosFindFirst(patterns[i], &handles[i], kSearchAll, &record), 0);
    got[i].push_back(record.name);
  }
  std::set<SearchHandle> distinct(handles, handles + 4);
  EXPECT_EQ(distinct.size(), 4u);
  bool done[4] = {};
  for (int step = 0; !(done[0] && done[1] && done[2] && done[3]); ++step) {
    for (int i = 0; i < 4; ++i) {
      if (done[i] || step % (i + 1) != 0) continue;  // each at its own pace
      if (DosFindNext(handles[i], &record) == 0) got[i].push_back(record.name);
      else done[i] = true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i], *expected[i]) << patterns[i];
    EXPECT_NE(DosFindNext(handles[i], &record), 0);  // stays exhausted
    EXPECT_EQ(DosFindClose(handles[i]), 0);
    EXPECT_EQ(DosFindNext(handles[i], &record), kInvalidHandle);  // no longer open
    EXPECT_EQ(DosFindClose(handles[i]), kInvalidHandle);
  }
  // Two patterns with "?", stepped in turn: "?" takes "." but not "..".
  for (const char* f : {"one/1", "one/2", "one/3", "two/x", "two/y"}) tree.file(f);
  SearchHandle ha = kNewSearchHandle, hb = kNewSearchHandle;
  SearchRecord ra, rb;
  ASSERT_EQ(DosFindFirst("one\\?", &ha, kSearchAll, &ra), 0);
  ASSERT_EQ(DosFindFirst("two\\?", &hb, kSearchAll, &rb), 0);
  EXPECT_NE(ha, hb);
  Names in_a{ra.name}, in_b{rb.name};
  while (DosFindNext(ha, &ra) == 0) {
    in_a.push_back(ra.name);
    if (DosFindNext(hb, &rb) == 0) in_b.push_back(rb.name);
  }
  while (DosFindNext(hb, &rb) == 0) in_b.push_back(rb.name);
  EXPECT_EQ(sorted(in_a), (Names{".", "1", "2", "3"}));
  EXPECT_EQ(sorted(in_b), (Names{".", "x", "y"}));
  EXPECT_EQ(DosFindClose(ha), 0);
  EXPECT_EQ(DosFindClose(hb), 0);
  EXPECT_EQ(DosFindClose(0), kInvalidHandle);
  EXPECT_EQ(DosFindNext(kNewSearchHandle, &ra), kInvalidHandle);
}

// Each level keeps its search open while the one below it runs, and the
// paths of the levels below are built lower-cased from found names, as the
// -R walk builds them.
CONTRACT_TEST(NestedSearchesLikeTheRecursiveWalk) {
  Tree tree;
  tree.dir("Top");
  std::string path = "Top";
  for (int level = 0; level < 40; ++level) {
    std::string name =
        level % 2 ? "Level" + std::to_string(level) : "LEVEL" + std::to_string(level);
    path += "/" + name;
    tree.dir(path);
    tree.file(path + "/File" + std::to_string(level));
  }
  std::vector<SearchHandle> open;
  std::string built = tree.path() + "/top";
  int depth = 0;
  for (;;) {
    SearchHandle handle = kNewSearchHandle;
    SearchRecord record;
    if (DosFindFirst(built + "/*.*", &handle, kSearchAll, &record) != 0) break;
    open.push_back(handle);
    bool descended = false;
    do {
      if (record.name[0] == '.' || !(record.attributes & kAttrDirectory)) continue;
      std::string lower = record.name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      built += "/" + lower;
      descended = true;
      break;
    } while (DosFindNext(handle, &record) == 0);
    if (!descended) break;
    ++depth;
    EXPECT_EQ(found_names(built + "/FILE" + std::to_string(depth - 1)).size(), 1u) << depth;
  }
  EXPECT_EQ(depth, 40);
  for (auto it = open.rbegin(); it != open.rend(); ++it) EXPECT_EQ(DosFindClose(*it), 0);
}

// The handles of closed searches are given out again, the lowest first: a
// run may open and close any number of searches, far more than there are
// handles.
CONTRACT_TEST(TheHandlesOfClosedSearchesAreGivenOutAgain) {
  Tree tree;
  tree.file("f");
  const std::string path = "f";
  SearchHandle kept = kNewSearchHandle;
  SearchRecord record;
  ASSERT_EQ(DosFindFirst(path, &kept, kSearchAll, &record), 0);
  SearchHandle highest = 0;
  for (int i = 0; i < 70000; ++i) {
    SearchHandle handle = kNewSearchHandle;
    ASSERT_EQ(DosFindFirst(path, &handle, kSearchAll, &record), 0) << i;
    highest = std::max(highest, handle);
    ASSERT_EQ(DosFindClose(handle), 0);
  }
  EXPECT_LE(highest, 2);
  EXPECT_EQ(DosFindClose(kept), 0);
}

// At most 0xFFFE searches are open at once (handles 1 to 0xFFFE; 0xFFFF
// asks for a new one): the next is refused with "too many open files", and
// once one is closed its handle is the next to be given.
CONTRACT_TEST(ManyOpenSearches_AtMost0xFFFEAreOpenAtOnce) {
  SKIP_UNLESS(many_open_searches, "takes minutes to open 0xFFFE searches (contract.h)");
  Tree tree;
  tree.file("f");
  std::vector<SearchHandle> open;
  open.reserve(0xFFFE);
  SearchRecord record;
  for (int i = 0; i < 0xFFFE; ++i) {
    SearchHandle handle = kNewSearchHandle;
    ASSERT_EQ(DosFindFirst("f", &handle, kSearchAll, &record), 0) << i;
    ASSERT_EQ(handle, i + 1);
    open.push_back(handle);
  }
  SearchHandle refused = kNewSearchHandle;
  EXPECT_EQ(DosFindFirst("f", &refused, kSearchAll, &record), kTooManyOpenFiles);
  EXPECT_EQ(refused, kNewSearchHandle);
  EXPECT_EQ(DosFindClose(300), 0);
  SearchHandle again = kNewSearchHandle;
  EXPECT_EQ(DosFindFirst("f", &again, kSearchAll, &record), 0);
  EXPECT_EQ(again, 300);
  for (SearchHandle handle : open) EXPECT_EQ(DosFindClose(handle), 0);
}

// --- Nothing found ---

// Nothing there: "no more files" (18), and no handle is given.
CONTRACT_TEST(MissingPlacesFindNothing) {
  Tree tree;
  tree.file("file");
  std::vector<std::string> rests = {"missing/*.*", "file/*.*",    "file/x",
                                    "missing",     "missing/x/y", "nothing*",
                                    "missing\\*",  "file\\*",     std::string(300, 'x')};
  if (host().links) {
    tree.link("dangling", "nowhere");
    tree.link("loop", "loop");
    for (const char* rest : {"dangling/*.*", "dangling/x", "loop/*.*"}) rests.push_back(rest);
  }
  for (const std::string& rest : rests) {
    SCOPED_TRACE(rest);
    SearchHandle handle = kNewSearchHandle;
    EXPECT_EQ(first_result(tree.at(rest), &handle), kErrorNoMoreFiles);
    EXPECT_EQ(handle, kNewSearchHandle);
    EXPECT_EQ(first_result(rest), kErrorNoMoreFiles);  // relative to the current directory
  }
  for (const std::string& path : {std::string(), tree.drive()}) {
    SCOPED_TRACE(path);
    SearchHandle handle = kNewSearchHandle;
    EXPECT_EQ(first_result(path, &handle), kErrorNoMoreFiles);
    EXPECT_EQ(handle, kNewSearchHandle);
  }
}

// A directory that is there but cannot be read answers "access denied"
// (5), with the system's reason, for a scan and for a name that only a read
// would find; a name of exactly that entry is still found, and a place
// that is not there is still "no more files".
CONTRACT_TEST(Unreadable_ADirectoryThatCannotBeReadIsRefused) {
  Tree tree;
  tree.dir("noread");
  tree.file("noread/f", 3);
  if (!tree.make_unreadable("noread"))
    GTEST_SKIP() << "this host cannot take the right to read a directory away";
  const std::string base = tree.path();
  tree.run_refused([&] {
    SearchHandle handle = kNewSearchHandle;
    SearchRecord record;
    EXPECT_EQ(DosFindFirst(base + "/noread/*.*", &handle, kSearchAll, &record), kErrorAccessDenied);
    EXPECT_EQ(handle, kNewSearchHandle);
    EXPECT_FALSE(search_failure_reason().empty());
    EXPECT_EQ(first_result(base + "/NOREAD/zz*"), kErrorAccessDenied);
    std::optional<SearchRecord> f = find_one(base + "/noread/f");
    EXPECT_TRUE(f && f->size == 3);
    EXPECT_FALSE(find_one(base + "/noread/F"));
    EXPECT_EQ(first_result(base + "/missing/*.*"), kErrorNoMoreFiles);
    EXPECT_EQ(first_result(base + "/noread/f/*.*"), kErrorNoMoreFiles);  // a file
  });
}

// An announced walk changes what no search returns, but that its
// subdirectory scan may leave out what the walk does not go into: it
// returns the entries of the scan without the walk, in their order, those
// that the walk goes into all among them.
CONTRACT_TEST(AWalkChangesNothingThatASearchReturns) {
  Tree tree;
  tree.dir("a");
  tree.dir("a/b");
  tree.file("a/x", 1);
  tree.file("a/b/y", 2);
  auto listing = [&](const std::string& path) {
    Names got;
    for (const SearchRecord& r : find_all(path))
      got.push_back(r.name + ":" + std::to_string(r.size));
    return got;
  };
  const Names before_a = listing(tree.at("a") + "/*.*"),
              before_b = listing(tree.at("a/b") + "/*.*");
  walk_begins(kSearchFieldsAll, [](const SearchRecord& r) {
    return r.name[0] != '.' && (r.attributes & kAttrDirectory) != 0;
  });
  EXPECT_EQ(listing(tree.at("a") + "/*.*"), before_a);
  auto fields = static_cast<SearchFields>(kSearchFieldsNames | kSearchHintSubdirectories);
  const Names all = in_order(tree.read_order("a"), {".", "..", "b", "x"});
  const Names got = names(find_all(tree.at("a") + "/*.*", kSearchAll, fields));
  EXPECT_EQ(in_order(got, {"b"}), Names{"b"});
  EXPECT_EQ(in_order(all, got), got);  // in the order of the scan without the walk
  EXPECT_EQ(listing(tree.at("a/b") + "/*.*"), before_b);
  walk_ends();
}

}  // namespace
}  // namespace vek
