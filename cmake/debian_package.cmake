# Installing on Linux, and the Debian package (cd build && cpack -G DEB): the
# program, the manual page, the completions for bash, zsh and fish, the example
# scenery file, the README with the pages of doc/, and the changelog and
# copyright that Debian's policy asks for.
# Both get the same files, so that what cmake --install puts in place is what
# the package holds.

install(TARGETS sc1resize RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Lintian refuses an address on localhost; whoever publishes the package sets theirs.
set(SC1RESIZE_MAINTAINER "sc1resize developers <sc1resize@example.org>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")
# The package's own revision of the program's version: 1.1.0-1. With it the
# package is not a native one, whose changelog Debian would name changelog.gz.
set(package_release 1)

# Compressed without name or time stamp, as lintian wants, where gzip is found.
find_program(SC1RESIZE_GZIP gzip)
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/sc1resize)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
if(SC1RESIZE_GZIP)
  set(compressed)
  foreach(file IN ITEMS ${man_page} ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${CMAKE_COMMAND} -DGZIP=${SC1RESIZE_GZIP} -DINPUT=${file} -DOUTPUT=${file}.gz
              -P ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
      DEPENDS ${file} ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)
    list(APPEND compressed ${file}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${package_doc_dir})
else()
  message(STATUS "gzip not found: the manual page and the changelog are installed uncompressed")
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.Debian DESTINATION ${package_doc_dir})
endif()

# The copyright file in Debian's machine-readable format, its license text
# taken from LICENSE: each line indented by one blank, an empty one as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: sc1resize\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 sc1resize developers\n"
  "License: MIT\n"
  " ${license_text}\n")
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${package_doc_dir})
# The README and the pages it links, laid out as in the sources, so that its
# links lead to them; the folder is read at install time, so a new page goes too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${package_doc_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/ DESTINATION ${package_doc_dir}/doc
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
# Written by the example target, which the default build makes.
install(FILES ${CMAKE_BINARY_DIR}/example/FIELD.sc1 DESTINATION ${package_doc_dir}/examples)

# Where each shell looks for the completions that packages bring.
install(FILES ${PROJECT_SOURCE_DIR}/completion/sc1resize.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sc1resize)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_sc1resize
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/sc1resize.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sc1resize)
set(CPACK_PACKAGE_CONTACT "${SC1RESIZE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "enlarge or reduce objects in a copy of a scenery file")
# The summary is the description's first line (CPack puts it there), and CPack
# indents each line by the one blank that Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "sc1resize changes the size of objects in flight-simulation scenery files
(.sc1) by rewriting their size codes, and when enlarging their visibility
ranges, in a copy of the file, or in the file itself when asked to
(--in-place). A question-and-answer dialogue edits one object at a time.
On the command line, --enlarge and --reduce edit many objects at once,
and --apply sets single objects' values from a plan in the listing's own
format; --list lists every object as text, TSV or JSON, or draws them as
an SVG map or an HTML page on which objects are picked for an edit;
--compare tells what differs between two scenery files.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${package_release})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# md5sums and control 0644, as dpkg-deb would make them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
