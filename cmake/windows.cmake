# The Windows build (cmake/mingw-w64-x86_64.cmake): the Win32 platform
# layer, vek.exe, the tests (run under Wine), and a ZIP of vek.exe, the
# README and the manual page as text. Included by the top-level
# CMakeLists.txt in place of the Linux build's rest.
enable_language(RC)
add_subdirectory(src/platform/win32)

add_executable(vek src/main.cpp)
target_link_libraries(vek PRIVATE vek_core vek_platform_win32)

if(VEK_TESTS)
  enable_testing()
  # Tests are listed when ctest runs them (under Wine), not at build time.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  add_subdirectory(tests)
endif()

include(cmake/package.cmake)
