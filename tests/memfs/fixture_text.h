// The escapes of the test fixtures and golden cases: "{sp}" a space,
// "{tab}", "{cr}", "{lf}", "{xHH}" any byte, "{lb}" a "{", "{}" nothing
// (marks where trailing spaces end), and "{noeol}" at the end of an expected
// output line: no line end follows it. Any other "{" stands for itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek::fixture {

// Decodes the escapes of one line; *no_line_end is set when it ends in
// "{noeol}".
std::string decode(std::string_view line, bool* no_line_end = nullptr);

// The sections of a case file: "== NAME" starts one; every line up to the
// next header belongs to it, blank ones included.
struct Section {
  std::string name;
  std::vector<std::string> lines;
};
std::vector<Section> read_sections(const std::string& path, bool* ok);
const Section* find_section(const std::vector<Section>& sections, std::string_view name);

// A golden case: one fixture and the runs made on it (tests/README.md).
// After the "fixture" section, each "run NAME" header begins a run, made of
// the sections that follow it up to the next such header (the lines of
// the header's own section are comments). The sections between the fixture
// and the first run header are every run's, but for those that a run gives
// itself. A file without a run header is one run, named "".
struct Run {
  std::string name;
  std::vector<Section> sections;  // the run's own, then the shared ones it keeps
};
struct Case {
  std::vector<std::string> fixture;
  std::vector<Run> runs;
};
// False, with *error set, when the file cannot be read or is not a case:
// no fixture, a section that no case has, two runs of one name, a run
// header with no name.
bool read_case(const std::string& path, Case* out, std::string* error);
// The fixture that the run `name` lists on: the fixture's lines, then the
// lines of that run's "setup" section (its own surroundings: env, tty, ...).
// False when the case has no such run.
bool fixture_of_run(const Case& c, std::string_view name, std::vector<std::string>* lines);

}  // namespace vek::fixture
