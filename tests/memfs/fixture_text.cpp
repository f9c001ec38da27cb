// The escapes of fixtures and golden cases, and the sections of a case file
// (fixture_text.h).
#include "memfs/fixture_text.h"

#include <fstream>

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

}  // namespace vek::fixture
