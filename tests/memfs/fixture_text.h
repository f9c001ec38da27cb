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

}  // namespace vek::fixture
