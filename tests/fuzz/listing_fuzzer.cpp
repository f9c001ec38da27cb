// The whole program on random in-memory trees, with random option strings,
// operands and patterns: no fault, an exit status of 0, 1 or 3 only, every
// line of standard output ends in a line feed, and under -j every line is
// one JSON object.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/expansion.h"
#include "driver/driver.h"
#include "fuzz/fuzz_exit.h"
#include "memfs/memfs.h"
#include "platform/common/streams.h"

namespace {

int output_file = -1;

// A name from a small alphabet, so that operands and patterns meet it, with
// now and then any byte (written as an escape).
std::string random_name(FuzzedDataProvider& in, std::string* plain) {
  static constexpr char kAlphabet[] = "abAB.c-_ *?[]!";
  std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, 6);
  std::string escaped;
  for (std::size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(
        in.ConsumeBool()
            ? static_cast<unsigned char>(
                  kAlphabet[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kAlphabet - 2)])
            : in.ConsumeIntegral<unsigned char>());
    if (byte == 0 || byte == '/') byte = 'x';
    plain->push_back(static_cast<char>(byte));
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "{x%02x}", byte);
    escaped += buffer;
  }
  return escaped;
}

struct Tree {
  std::vector<std::string> lines;
  std::vector<std::string> directories{"/"};  // fixture paths, escaped
  std::vector<std::string> names;             // every name, plain
};

Tree random_tree(FuzzedDataProvider& in) {
  Tree tree;
  int nodes = in.ConsumeIntegralInRange<int>(0, 40);
  for (int i = 0; i < nodes; ++i) {
    const std::string& parent =
        tree.directories[in.ConsumeIntegralInRange<std::size_t>(0, tree.directories.size() - 1)];
    std::string plain;
    std::string path = (parent == "/" ? "/" : parent + "/") + random_name(in, &plain);
    tree.names.push_back(plain);
    int kind = in.ConsumeIntegralInRange<int>(0, 5);
    const char* verb = kind == 0   ? "d"
                       : kind == 1 ? "dev"
                       : kind == 4 ? "fifo"
                       : kind == 5 ? "sock"
                                   : "f";
    char keys[200];
    std::snprintf(keys, sizeof keys,
                  " attr=0x%02x size=%llu wdate=%u wtime=%u adate=%u atime=%u cdate=%u ctime=%u%s",
                  in.ConsumeIntegral<uint8_t>() & 0x2F,
                  static_cast<unsigned long long>(in.ConsumeIntegral<uint64_t>() >>
                                                  in.ConsumeIntegralInRange<int>(0, 63)),
                  in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>(),
                  in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>(),
                  in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>(),
                  in.ConsumeBool() && in.ConsumeBool() ? " link" : "");
    std::string line = verb + (" " + path) + keys;
    // Exact stamps of any year, to the nanosecond, and a link's target of
    // any bytes, for -j.
    if (in.ConsumeBool()) {
      char stamp[80];
      std::snprintf(stamp, sizeof stamp, " write=%d-%02d-%02dT%02d:%02d:%02d.%09u",
                    in.ConsumeIntegralInRange<int>(-300000, 300000),
                    in.ConsumeIntegralInRange<int>(1, 12), in.ConsumeIntegralInRange<int>(1, 28),
                    in.ConsumeIntegralInRange<int>(0, 23), in.ConsumeIntegralInRange<int>(0, 59),
                    in.ConsumeIntegralInRange<int>(0, 59),
                    in.ConsumeIntegralInRange<unsigned>(0, 999999999));
      line += stamp;
    }
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
      std::string plain_target;
      line += " target=" + random_name(in, &plain_target);
    }
    tree.lines.push_back(line);
    if (kind == 0) tree.directories.push_back(path);
  }
  tree.lines.push_back(
      "cwd " +
      tree.directories[in.ConsumeIntegralInRange<std::size_t>(0, tree.directories.size() - 1)]);
  if (in.ConsumeBool()) tree.lines.push_back("tty");
  if (in.ConsumeBool()) tree.lines.push_back("env COLUMNS=" + in.ConsumeRandomLengthString(8));
  if (in.ConsumeBool())
    tree.lines.push_back("env VEKFLAGS=" +
                         std::string(in.ConsumeBool() ? "" : "lRaAFpbqsCxmtrcudj")
                             .substr(0, in.ConsumeIntegralInRange<std::size_t>(0, 18)));
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
    tree.lines.push_back("fail-heap " + std::to_string(in.ConsumeIntegralInRange<int>(1, 400)));
  return tree;
}

// The argument text: option strings, then operands made of the tree's
// names, with changed case, separators and wildcards, or raw bytes.
std::string random_arguments(FuzzedDataProvider& in, const Tree& tree) {
  static constexpr char kLetters[] = "aAbcCdfFijlmnopqrRstuxg";
  std::string text;
  int flags = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < flags; ++i) {
    text += " -";
    int n = in.ConsumeIntegralInRange<int>(0, 4);
    for (int k = 0; k < n; ++k)
      text.push_back(kLetters[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kLetters - 2)]);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
      text.push_back(static_cast<char>(in.ConsumeIntegral<uint8_t>()));
  }
  int operands = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < operands; ++i) {
    text.push_back(' ');
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: text += in.ConsumeRandomLengthString(12); break;
      case 1: text += "*"; break;
      case 2: text += in.ConsumeBool() ? "*/*" : "\\*"; break;
      case 3: text += in.ConsumeBool() ? "." : "c:"; break;
      default:
        if (!tree.names.empty()) {
          std::string name =
              tree.names[in.ConsumeIntegralInRange<std::size_t>(0, tree.names.size() - 1)];
          for (char& c : name)
            if (c >= 'a' && c <= 'z' && in.ConsumeBool()) c = static_cast<char>(c - 'a' + 'A');
          text += (in.ConsumeBool() ? "" : "./") + name;
        }
    }
  }
  return text;
}

// A group cut short by "too many files" is left in the table, unreleased, as
// the process would leave it; a printed one is released already, so the
// slots are only forgotten here (the fuzzers run without leak checks).
void reset_program_state() {
  vek::listing.entry_count = 0;
  vek::listing.column_width = 0;
  vek::listing.total_blocks = 0;
  vek::listing.name_prefix.clear();
  vek::options = vek::Options{};
  vek::release_argv();
}

// Under -j every line is one object that opens with its path and closes
// after its last member (the line feed within a name is escaped); an "h"
// among the letters writes the help text instead, -j or not.
void check_output() {
  off_t size = lseek(output_file, 0, SEEK_CUR);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && pread(output_file, text.data(), text.size(), 0) != size) std::abort();
  if (!text.empty() && text.back() != '\n') std::abort();
  if (!vek::options.opt_j || text.rfind("vek.exe - list directories\n", 0) == 0) return;
  constexpr std::string_view kOpen = "{\"path\":\"";
  constexpr std::string_view kClose = "\"target_bytes\":";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::string_view line(text.data() + at, end - at);
    if (line.substr(0, kOpen.size()) != kOpen || line.back() != '}' ||
        line.rfind(kClose) == std::string_view::npos)
      std::abort();
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  output_file = memfd_create("vek-stdout", 0);
  dup2(output_file, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Tree tree = random_tree(in);
  std::string error;
  if (!vek::memfs::load_fixture(tree.lines, &error)) std::abort();
  std::string arguments = random_arguments(in, tree);
  ftruncate(output_file, 0);
  lseek(output_file, 0, SEEK_SET);
  int status = vek::fuzz::run_program([&] {
    vek::build_argv_from_block({"vek", arguments});
    return vek::host::finish_standard_output(
        vek::main(vek::argument_count, vek::argument_vector, vek::argument_found_paths));
  });
  if (status != 0 && status != 1 && status != 3) std::abort();
  check_output();
  reset_program_state();
  return 0;
}
