// vek_set_attributes.exe BITS PATH...: sets the attributes of each path with
// SetFileAttributesW, BITS in hexadecimal (1 read-only, 2 hidden, 4 system,
// 20 archive, 80 normal: none). tests/windows/run makes with it, under
// Wine, the directory that the Linux and the Windows build both list.
#include <windows.h>
// clang-format off: shellapi.h needs windows.h before it
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 3) {
    std::fprintf(stderr, "usage: vek_set_attributes BITS PATH...\n");
    return 2;
  }
  DWORD bits = std::wcstoul(arguments[1], nullptr, 16);
  int status = 0;
  for (int i = 2; i < count; ++i) {
    if (!SetFileAttributesW(arguments[i], bits)) {
      std::fprintf(stderr, "vek_set_attributes: %ls: error %lu\n", arguments[i], GetLastError());
      status = 1;
    }
  }
  LocalFree(arguments);
  return status;
}
