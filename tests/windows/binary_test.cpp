// vek.exe itself, started with CreateProcessW on real files: the raw command
// line read by vek's own tokenizer (blanks, quotes, backslashes, a quoted
// program name), names outside ASCII, the attributes that the system keeps
// and their letters and admission, the drives, the environment, and what
// happens when standard output cannot be written.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "windows/process_support.h"
#include "windows/win32_test_support.h"

namespace vek {
namespace {

using win32_test::ChildOptions;
using win32_test::ChildResult;
using win32_test::TempDir;

std::wstring vek_binary() { return win32::to_utf16(VEK_BINARY); }

// Runs vek.exe in `directory` with this argument text after the program
// name (exactly as given) and these environment entries besides the
// system's.
ChildResult run_vek(const TempDir& directory, std::string_view arguments,
                    const std::vector<std::string>& environment = {},
                    std::wstring program = vek_binary()) {
  ChildOptions options;
  options.program = program;
  options.command_line = win32_test::quote_argument(program) + win32::to_utf16(arguments);
  options.environment = win32_test::kept_environment();
  options.environment.push_back(L"VEK_TEST_PLACEHOLDER=1");  // never an empty block
  for (const std::string& entry : environment)
    options.environment.push_back(win32::to_utf16(entry));
  options.directory = TempDir::wide(directory.path());
  return win32_test::run_child(options);
}

std::string crlf(std::string_view text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted.push_back('\r');
    converted.push_back(c);
  }
  return converted;
}

struct Typed {
  const char* arguments;  // after the program name
  const char* seen;       // the operands that vek reports missing, one a line
};

TEST(Binary, TheCommandLineArrivesAsTyped) {
  TempDir tmp;
  const Typed cases[] = {
      {" \"my  dir\"", "my  dir : not found\n"},
      {" 'two words'", "two words : not found\n"},
      {"\t a\t\tb  ", "a : not found\nb : not found\n"},
      {" a\\\"b", "a\"b : not found\n"},
      {" \"x \\\"y\\\" z\"", "x \"y\" z : not found\n"},
      {" dir\\sub\\ \\\\server\\x", "dir\\sub\\ : not found\n\\\\server\\x : not found\n"},
      {" it\\'s", "it's : not found\n"},
      {" \"*.none\"", "*.none : not found\n"},  // quoted: not expanded
      // A backslash before a closing quote escapes it, and the quoted part
      // runs on to the end (as the C runtime would read it, too).
      {" \"C:\\no such\\\" x", "C:\\no such\" x : not found\n"},
  };
  for (const Typed& c : cases) {
    ChildResult run = run_vek(tmp, c.arguments);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 1u) << c.arguments;  // an operand was not found
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, crlf(c.seen)) << c.arguments;
  }
}

TEST(Binary, AQuotedProgramNameWithABlankIsNoArgument) {
  TempDir tmp;
  tmp.mkdir("my tools");
  ASSERT_TRUE(CopyFileW(vek_binary().c_str(), tmp.system_path("my tools\\vek.exe").c_str(), FALSE));
  tmp.file("present");
  std::wstring copy = TempDir::wide(tmp.at("my tools\\vek.exe"));
  ChildResult run = run_vek(tmp, " present missing", {}, copy);
  EXPECT_EQ(run.out, "present\r\n");
  EXPECT_EQ(run.err, "missing : not found\r\n");
  // Without quotes the name ends at the blank, as the system reads it.
  ChildOptions options;
  options.program = copy;
  options.command_line = L"vek.exe\tpresent";
  options.directory = TempDir::wide(tmp.path());
  ChildResult bare = win32_test::run_child(options);
  EXPECT_EQ(bare.out, "present\r\n");
  EXPECT_EQ(bare.err, "");
}

TEST(Binary, ADirectoryWithBlanksAndAPatternOfVeksOwn) {
  TempDir tmp;
  tmp.mkdir("my dir");
  tmp.file("my dir\\Inside.TXT");
  tmp.file("a.c");
  tmp.file("B.C");
  ChildResult run = run_vek(tmp, " \"my dir\" *.C");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, crlf("a.c\nb.c\n\nmy dir:\ninside.txt\n"));
}

TEST(Binary, NamesOutsideAsciiAreListedAndMatched) {
  TempDir tmp;
  const std::string e = "\xC3\xA9";
  tmp.file(e + "t" + e + ".txt");
  tmp.file("\xE6\x97\xA5\xE6\x9C\xAC.md");
  tmp.file("plain");
  ChildResult all = run_vek(tmp, "");
  EXPECT_EQ(all.out, crlf("plain\n\xC3\xA9t\xC3\xA9.txt\n\xE6\x97\xA5\xE6\x9C\xAC.md\n"));
  ChildResult matched = run_vek(tmp, " " + e + "* \xE6\x97\xA5\xE6\x9C\xAC.MD");
  EXPECT_EQ(matched.out, crlf("\xC3\xA9t\xC3\xA9.txt\n\xE6\x97\xA5\xE6\x9C\xAC.md\n"));
  EXPECT_EQ(matched.err, "");
  // Names are UTF-8 here: -b and -q keep a graphic character whole.
  ChildResult escaped = run_vek(tmp, " -b " + e + "*");
  EXPECT_EQ(escaped.out, crlf("\xC3\xA9t\xC3\xA9.txt\n"));
}

// -q and -b keep the characters of names whole, as on Linux under a UTF-8
// locale, whatever the environment says of a locale (LC_ALL=C means
// nothing to Windows); the bytes of a character that is not graphic (the
// C1 control U+0085, the space) are rendered one by one. Columns are
// measured in characters: "école" and "日本" are 5 and 4 wide.
TEST(Binary, Utf8NamesStayUnderQAndB) {
  TempDir tmp;
  tmp.file(
      "\xC3\x89"
      "cole");
  tmp.file("caf\xC3\xA9 x.txt");
  tmp.file("x\xC2\x85y");
  tmp.file("\xE6\x97\xA5\xE6\x9C\xAC");
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, std::vector<std::string>{"LC_ALL=C", "LANG=C"}}) {
    ChildResult q = run_vek(tmp, " -q", environment);
    EXPECT_EQ(q.out, crlf("caf\xC3\xA9?x.txt\nx??y\n\xC3\x89"
                          "cole\n\xE6\x97\xA5\xE6\x9C\xAC\n"));
    EXPECT_EQ(q.err, "");
    ChildResult b = run_vek(tmp, " -b", environment);
    EXPECT_EQ(b.out, crlf("caf\xC3\xA9\\040x.txt\nx\\302\\205y\n\xC3\x89"
                          "cole\n\xE6\x97\xA5\xE6\x9C\xAC\n"));
    std::vector<std::string> narrow = environment;
    narrow.push_back("COLUMNS=30");
    ChildResult columns = run_vek(tmp, " -qx", narrow);
    EXPECT_EQ(columns.out, crlf("caf\xC3\xA9?x.txt  x??y        \n\xC3\x89"
                                "cole       "
                                "\xE6\x97\xA5\xE6\x9C\xAC        \n"));
  }
}

// The letter for each bit as -l writes it: archive, directory, (volume),
// system, hidden, read-only. The archive letter is the system's: Wine sets
// the bit on every file.
std::string letters(const TempDir& tmp, std::string_view name) {
  DWORD a = GetFileAttributesW(tmp.system_path(name).c_str());
  std::string field = "------";
  if (a & FILE_ATTRIBUTE_ARCHIVE) field[0] = 'a';
  if (a & FILE_ATTRIBUTE_DIRECTORY) field[1] = 'd';
  if (a & FILE_ATTRIBUTE_SYSTEM) field[3] = 's';
  if (a & FILE_ATTRIBUTE_HIDDEN) field[4] = 'h';
  if (a & FILE_ATTRIBUTE_READONLY) field[5] = 'r';
  return field;
}

TEST(Binary, AttributesTheSystemKeepsTheirLettersAndAdmission) {
  TempDir tmp;
  struct File {
    const char* name;
    DWORD set;
    const char* without_archive;  // the letters but the first
  } files[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, "---h-"},
      {"plain", FILE_ATTRIBUTE_NORMAL, "-----"},
      {"readonly", FILE_ATTRIBUTE_READONLY, "----r"},
      {"shr", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, "--shr"},
      {"system", FILE_ATTRIBUTE_SYSTEM, "--s--"},
      {"zarchived", FILE_ATTRIBUTE_ARCHIVE, "-----"},
  };
  for (const File& f : files) {
    tmp.file(f.name);
    tmp.attributes(f.name, f.set);
    EXPECT_EQ(letters(tmp, f.name).substr(1), f.without_archive) << f.name;
  }
  EXPECT_EQ(letters(tmp, "zarchived")[0], 'a');

  ChildResult shown = run_vek(tmp, "");
  EXPECT_EQ(shown.out, crlf("plain\nreadonly\nzarchived\n"));  // hidden and system stay out
  ChildResult all = run_vek(tmp, " -A");
  EXPECT_EQ(all.out, crlf("hidden\nplain\nreadonly\nshr\nsystem\nzarchived\n"));
  // The letters and the names of -l; the stamps are the moment the files
  // were made.
  ChildResult long_form = run_vek(tmp, " -lA");
  std::string seen;
  const std::string& out = long_form.out;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string line = out.substr(at, end - at);
    if (!line.starts_with("total"))
      seen += line.substr(0, 6) + " " + line.substr(line.rfind(' ') + 1) + "\n";
    at = end + 2;
  }
  std::string wanted;
  for (const File& f : files) wanted += letters(tmp, f.name) + " " + f.name + "\n";
  EXPECT_EQ(seen, wanted);
}

// -j on Windows: every line ends in a bare line feed, not in CR LF; the
// paths are the Windows ones, "\" between components and the drive letter
// as typed, each component as the disk spells it; the last-write stamp to
// its 100 ns, in the zone's local time with its offset, an instant that
// reads back as the one set.
TEST(Binary, JsonLinesEndInALineFeedWithWindowsPaths) {
  TempDir tmp;
  tmp.mkdir("Sub");
  tmp.file("Sub\\File.TXT", std::string(1500, 'x'));
  tmp.attributes("Sub\\File.TXT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  // 2001-02-03 04:05:06.1234567 UTC, in 100 ns units since 1601.
  const uint64_t units = (981173106ULL + 11644473600ULL) * 10000000ULL + 1234567;
  HANDLE file = CreateFileW(tmp.system_path("Sub\\File.TXT").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);

  ChildResult run = run_vek(tmp, " -jRA SUB");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(
      run.out.substr(0, 83),
      R"({"path":"Sub\\File.TXT","name":"File.TXT","group":"Sub","type":"file","target":null)");
  EXPECT_NE(run.out.find(R"("size":1500,"blocks":2,"readonly":true,"hidden":true,"system":false,)"),
            std::string::npos)
      << run.out;

  // The instant: the local fields less the offset are the stamp set.
  std::size_t at = run.out.find("\"modified\":\"");
  ASSERT_NE(at, std::string::npos);
  int year, month, day, hour, minute, second, offset_hours, offset_minutes;
  char fraction[10] = {}, sign = 0;
  ASSERT_EQ(
      std::sscanf(run.out.c_str() + at + 12, "%d-%d-%dT%d:%d:%d.%9[0-9]%c%d:%d", &year, &month,
                  &day, &hour, &minute, &second, fraction, &sign, &offset_hours, &offset_minutes),
      10)
      << run.out.substr(at, 60);
  EXPECT_STREQ(fraction, "123456700");
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  FILETIME as_utc;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &as_utc));
  int64_t offset = (sign == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
  uint64_t shown = (static_cast<uint64_t>(as_utc.dwHighDateTime) << 32 | as_utc.dwLowDateTime);
  EXPECT_EQ(static_cast<int64_t>(shown / 10000000ULL) - offset,
            static_cast<int64_t>(units / 10000000ULL));

  // An absolute operand, typed in lower case: the drive letter as typed,
  // every component below it as the disk has it.
  std::string typed = tmp.at("sub\\file.txt");
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ChildResult absolute = run_vek(tmp, " -jA " + typed);
  std::string expected_path = tmp.at("Sub\\File.TXT");
  std::string shown_path;
  ASSERT_TRUE(absolute.out.starts_with("{\"path\":\"")) << absolute.out;
  for (std::size_t i = 9; i < absolute.out.size() && absolute.out[i] != '"'; ++i) {
    if (absolute.out[i] == '\\') ++i;  // "\\" in JSON is one backslash
    shown_path.push_back(absolute.out[i]);
  }
  EXPECT_EQ(shown_path.substr(0, 2), typed.substr(0, 2));
  EXPECT_TRUE(shown_path.ends_with("\\Sub\\File.TXT")) << shown_path;
  EXPECT_EQ(_stricmp(shown_path.c_str(), expected_path.c_str()), 0) << shown_path;
}

TEST(Binary, TwoDrivesOfWineAndOneThatIsNot) {
  if (!((GetLogicalDrives() >> ('C' - 'A')) & 1) || !((GetLogicalDrives() >> ('Z' - 'A')) & 1))
    GTEST_SKIP() << "not Wine's drives C: and Z:";
  char missing = 0;
  for (char letter = 'Y'; letter >= 'D' && missing == 0; --letter)
    if (!((GetLogicalDrives() >> (letter - 'A')) & 1)) missing = letter;
  ASSERT_NE(missing, 0);
  TempDir tmp;
  std::string absent = std::string{missing} + ":\\x";
  ChildResult run = run_vek(tmp, " -d C:\\windows z:\\etc Z:\\windows " + absent);
  EXPECT_EQ(run.out, crlf("c:\\windows\nz:\\etc\n"));
  EXPECT_EQ(run.err, crlf("Z:\\windows : not found\n" + absent + " : not found\n"));
}

TEST(Binary, FlagsAndWidthFromTheEnvironmentWithoutRegardToCase) {
  TempDir tmp;
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) tmp.file(name);
  // Two columns of 7 need a line of 15.
  ChildResult flags = run_vek(tmp, "", {"vekflags=x", "COLUMNS=15"});
  EXPECT_EQ(flags.out, crlf("alpha  beta   \ndelta  gamma  \n"));
  ChildResult vertical = run_vek(tmp, " -C", {"Columns=15"});
  EXPECT_EQ(vertical.out, crlf("alpha  delta  \nbeta   gamma  \n"));
  ChildResult narrow = run_vek(tmp, " -C", {"COLUMNS=14"});
  EXPECT_EQ(narrow.out, crlf("alpha  \nbeta   \ndelta  \ngamma  \n"));
}

TEST(Binary, StandardOutputThatCannotBeWritten) {
  TempDir tmp;
  tmp.file("present");
  tmp.file("sink");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Opened for reading only: every write fails.
  HANDLE read_only =
      CreateFileW(tmp.system_path("sink").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(read_only, INVALID_HANDLE_VALUE);
  ChildOptions options;
  options.program = vek_binary();
  options.command_line = L"vek present";
  options.directory = TempDir::wide(tmp.path());
  options.out_handle = read_only;
  ChildResult failed = win32_test::run_child(options);
  CloseHandle(read_only);
  EXPECT_EQ(failed.status, 1u);
  EXPECT_EQ(failed.err, "vek: cannot write standard output\r\n");

  // A pipe whose reader has gone: the process ends quietly with status 1.
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  CloseHandle(read_end);
  options.out_handle = write_end;
  ChildResult broken = win32_test::run_child(options);
  CloseHandle(write_end);
  EXPECT_EQ(broken.status, 1u);
  EXPECT_EQ(broken.err, "");
}

}  // namespace
}  // namespace vek
