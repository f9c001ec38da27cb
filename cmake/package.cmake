# How vek is installed and packaged, on each host: on Linux the program,
# its manual page and its documentation under a prefix, and a Debian
# package of the same files (`cpack -G DEB` in a build directory); on
# Windows a ZIP of vek.exe, the README, the manual page as text and the
# licence. Included at the end of the top-level CMakeLists.txt and of
# cmake/windows.cmake.
if(WIN32)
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
else()
  include(GNUInstallDirs)
  install(TARGETS vek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Install: the program, its manual page, and its documentation, the way a
  # Debian package has them: the manual page and the changelog compressed with
  # gzip -9n, and the copyright file in the machine-readable format, made from
  # LICENSE so that the licence is written in one place only.
  set(VEK_CONTACT "vek developers <vek@users.noreply.invalid>")
  set(VEK_DOC_BUILD ${CMAKE_CURRENT_BINARY_DIR}/doc)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/changelog LICENSE)

  file(STRINGS doc/changelog VEK_CHANGELOG_TOP LIMIT_COUNT 1)
  string(REGEX MATCH "^vek \\(([^)]*)\\)" VEK_CHANGELOG_ENTRY "${VEK_CHANGELOG_TOP}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "doc/changelog must begin with an entry for version ${PROJECT_VERSION}, "
      "a line \"vek (${PROJECT_VERSION}) unstable; urgency=medium\"")
  endif()

  file(READ LICENSE VEK_LICENSE)
  string(FIND "${VEK_LICENSE}" "Permission is hereby granted" VEK_LICENSE_AT)
  if(VEK_LICENSE_AT LESS 0 OR NOT VEK_LICENSE MATCHES "Copyright \\(c\\) ([^\n]*)")
    message(FATAL_ERROR "LICENSE: expected a line \"Copyright (c) ...\" and the MIT licence's text")
  endif()
  set(VEK_COPYRIGHT "${CMAKE_MATCH_1}")
  string(SUBSTRING "${VEK_LICENSE}" ${VEK_LICENSE_AT} -1 VEK_LICENSE_TEXT)
  string(STRIP "${VEK_LICENSE_TEXT}" VEK_LICENSE_TEXT)
  # In the copyright format every line of a licence text is indented by one
  # space, and an empty line is written as a dot.
  string(REPLACE "\n\n" "\n.\n" VEK_LICENSE_TEXT "${VEK_LICENSE_TEXT}")
  string(REPLACE "\n" "\n " VEK_LICENSE_TEXT " ${VEK_LICENSE_TEXT}")
  configure_file(doc/copyright.in ${VEK_DOC_BUILD}/copyright @ONLY)

  find_program(VEK_GZIP gzip REQUIRED)
  foreach(doc vek.1 changelog)
    add_custom_command(OUTPUT ${VEK_DOC_BUILD}/${doc}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/${doc} ${VEK_DOC_BUILD}/${doc}
      COMMAND ${VEK_GZIP} -9nf ${VEK_DOC_BUILD}/${doc}
      DEPENDS doc/${doc}
      VERBATIM)
  endforeach()
  add_custom_target(vek_docs ALL DEPENDS ${VEK_DOC_BUILD}/vek.1.gz ${VEK_DOC_BUILD}/changelog.gz)

  install(FILES ${VEK_DOC_BUILD}/vek.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${VEK_DOC_BUILD}/copyright ${VEK_DOC_BUILD}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # A Debian package of the same files: `cpack -G DEB` in a build directory.
  set(CPACK_PACKAGE_NAME vek)
  set(CPACK_PACKAGE_VENDOR "vek developers")
  set(CPACK_PACKAGE_CONTACT "${VEK_CONTACT}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory lister with file attributes and its own wildcards")
  set(CPACK_PACKAGE_DESCRIPTION "vek lists files and directories: sorted by name or time, one per line,
in columns, as a comma-separated stream, with block counts, or in a long
format with attribute letters (archive, directory, system, hidden,
read-only), size, date and time. It expands wildcards itself, without regard
to case, and shows the attributes that SMB file servers such as Samba store
for their clients.")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # No Homepage field: vek has no public web page. The package carries its
  # documentation in /usr/share/doc/vek and the manual page.
  find_program(VEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(VEK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  include(CPack)
endif()
