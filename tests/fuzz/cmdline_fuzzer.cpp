// The command-line block: host arguments encoded into the argument text and
// tokenized again come back exactly (the round trip), and any raw text
// tokenizes without a fault. The first byte chooses which.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/expansion.h"
#include "fuzz/fuzz_exit.h"
#include "memfs/memfs.h"
#include "platform/common/argument_text.h"

namespace {

// Standard output goes nowhere; standard error (the rare "Memory
// shortage") stays with libFuzzer's own report.
void quiet_standard_output() {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
}

void round_trip(std::string_view input) {
  // Arguments are separated by NUL bytes, which no argument can hold.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  std::string program = "vek";
  argv.push_back(program.data());
  for (std::string& a : arguments) argv.push_back(a.data());
  std::string text = vek::host::encode_argument_text(static_cast<int>(argv.size()), argv.data());

  int status = vek::fuzz::run_program([&] {
    vek::build_argv_from_block({"vek", text});
    return 0;
  });
  // The empty tree matches no pattern, so every argument comes back as given.
  if (status != 0 || vek::argument_count != static_cast<int>(arguments.size()) + 1) std::abort();
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (arguments[i] != vek::argument_vector[i + 1]) std::abort();
}

void raw_text(std::string_view input) {
  int status = vek::fuzz::run_program([&] {
    vek::build_argv_from_block({"C:\\BIN\\VEK.EXE", input});
    return 0;
  });
  if (status != 0 && status != 3) std::abort();
  if (status == 0 && vek::argument_count < 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_standard_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string error;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // An empty tree: no pattern matches, so nothing is expanded.
    vek::memfs::load_fixture(std::string_view(""), &error);
    round_trip(input);
  } else {
    vek::memfs::load_fixture(
        std::string_view("cwd /work\nd /work/Src\nf /work/Src/Main.C\nf /work/a b attr=h\n"),
        &error);
    raw_text(input);
  }
  vek::release_argv();
  return 0;
}
