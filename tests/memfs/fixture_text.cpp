// The escapes of fixtures and golden cases, and the sections of a case file
// (fixture_text.h).
#include "memfs/fixture_text.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vek::fixture {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decode(std::string_view line, bool* no_line_end) {
  std::string out;
  if (no_line_end != nullptr) *no_line_end = false;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '{') {
      std::size_t close = line.find('}', i);
      if (close != std::string_view::npos) {
        std::string_view token = line.substr(i + 1, close - i - 1);
        bool known = true;
        if (token.empty()) {
        } else if (token == "sp") {
          out.push_back(' ');
        } else if (token == "tab") {
          out.push_back('\t');
        } else if (token == "cr") {
          out.push_back('\r');
        } else if (token == "lf") {
          out.push_back('\n');
        } else if (token == "lb") {
          out.push_back('{');
        } else if (token == "noeol" && close + 1 == line.size() && no_line_end != nullptr) {
          *no_line_end = true;
        } else if (token.size() == 3 && token[0] == 'x' && hex_digit(token[1]) >= 0 &&
                   hex_digit(token[2]) >= 0) {
          out.push_back(static_cast<char>(hex_digit(token[1]) * 16 + hex_digit(token[2])));
        } else {
          known = false;
        }
        if (known) {
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(line[i++]);
  }
  return out;
}

std::vector<Section> read_sections(const std::string& path, bool* ok) {
  std::vector<Section> sections;
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      sections.push_back({line.substr(3), {}});
    } else if (!sections.empty()) {
      sections.back().lines.push_back(line);
    }
  }
  return sections;
}

const Section* find_section(const std::vector<Section>& sections, std::string_view name) {
  for (const Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

bool read_case(const std::string& path, Case* out, std::string* error) {
  bool ok = false;
  std::vector<Section> sections = read_sections(path, &ok);
  *out = Case{};
  if (!ok) {
    *error = "cannot read " + path;
    return false;
  }
  static constexpr std::string_view kRunSections[] = {"args",   "stdout",   "stderr",
                                                      "status", "line-end", "setup"};
  std::vector<Section> shared;
  bool fixture_seen = false;
  for (Section& section : sections) {
    std::string_view name = section.name;
    if (name == "fixture") {
      if (fixture_seen || !out->runs.empty()) {
        *error = "a second fixture, or one after a run";
        return false;
      }
      fixture_seen = true;
      out->fixture = std::move(section.lines);
    } else if (name.rfind("run", 0) == 0 && (name.size() == 3 || name[3] == ' ')) {
      std::string run_name(name.size() > 4 ? name.substr(4) : std::string_view());
      if (run_name.empty()) {
        *error = "a run without a name";
        return false;
      }
      for (const Run& run : out->runs) {
        if (run.name != run_name) continue;
        *error = "two runs named " + run_name;
        return false;
      }
      out->runs.push_back(Run{run_name, {}});
    } else if (std::find(std::begin(kRunSections), std::end(kRunSections), name) ==
               std::end(kRunSections)) {
      *error = "no case has a section \"" + section.name + "\"";
      return false;
    } else {
      std::vector<Section>& to = out->runs.empty() ? shared : out->runs.back().sections;
      if (find_section(to, name) != nullptr) {
        *error = "two sections \"" + section.name + "\" in one run";
        return false;
      }
      to.push_back(std::move(section));
    }
  }
  if (!fixture_seen) {
    *error = "no fixture";
    return false;
  }
  if (out->runs.empty()) out->runs.push_back(Run{"", {}});
  for (Run& run : out->runs)
    for (const Section& section : shared)
      if (find_section(run.sections, section.name) == nullptr) run.sections.push_back(section);
  return true;
}

bool fixture_of_run(const Case& c, std::string_view name, std::vector<std::string>* lines) {
  for (const Run& run : c.runs) {
    if (run.name != name) continue;
    *lines = c.fixture;
    if (const Section* setup = find_section(run.sections, "setup"))
      lines->insert(lines->end(), setup->lines.begin(), setup->lines.end());
    return true;
  }
  return false;
}

}  // namespace vek::fixture
