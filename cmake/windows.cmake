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

# The manual page as plain text with CR LF line ends, for Notepad.
find_program(VEK_MANDOC mandoc REQUIRED)
find_program(VEK_COL col REQUIRED)
add_custom_command(OUTPUT vek.txt
  COMMAND sh -c "'${VEK_MANDOC}' -T ascii '${PROJECT_SOURCE_DIR}/doc/vek.1' | '${VEK_COL}' -bx | sed 's/$/\\r/' > vek.txt"
  DEPENDS doc/vek.1
  VERBATIM)
add_custom_target(vek_manual_text ALL DEPENDS vek.txt)

install(TARGETS vek RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vek.txt DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_PACKAGE_NAME vek)
set(CPACK_PACKAGE_VENDOR "vek developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory lister with file attributes and its own wildcards")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
