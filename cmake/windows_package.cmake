# The Windows zip, sc1resize-VERSION-win64.zip: the program, a README.txt on
# running it from a console and on what differs on Windows, the manual as plain
# text, the PowerShell completion, the example scenery file and the pages of
# doc/, in one folder that runs wherever it is unpacked. The README itself,
# about Linux, stays out. The text files get Windows line ends (CRLF), so that
# Notepad and "type" show their lines.
set(CPACK_PACKAGE_FILE_NAME sc1resize-${PROJECT_VERSION}-win64)
install(TARGETS sc1resize RUNTIME DESTINATION .)

set(zip_text_dir ${CMAKE_BINARY_DIR}/zip-text)
# What differs on Windows is written once, in doc/windows.md: README.txt takes
# that list as it is there, without its markup.
file(READ ${CMAKE_SOURCE_DIR}/doc/windows.md windows_page)
if(NOT windows_page MATCHES "\n## What is different\n\n(- [^#]*[^#\n])\n+#")
  message(FATAL_ERROR "doc/windows.md has no list under \"## What is different\" for README.txt")
endif()
string(REPLACE "`" "" WINDOWS_DIFFERENCES "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/windows.md)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY)
set(zip_text_sources ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_SOURCE_DIR}/completion/sc1resize.ps1)
if(EXISTS ${CMAKE_SOURCE_DIR}/README-windows.md)
  list(APPEND zip_text_sources ${CMAKE_SOURCE_DIR}/README-windows.md)
endif()

# Rendered on the build host where it has man or groff; else the page's source.
find_program(SC1RESIZE_MAN man)
find_program(SC1RESIZE_GROFF groff)
if(SC1RESIZE_MAN OR SC1RESIZE_GROFF)
  set(manual_text ${CMAKE_BINARY_DIR}/sc1resize.txt)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${CMAKE_COMMAND} -DMAN=${SC1RESIZE_MAN} -DGROFF=${SC1RESIZE_GROFF} -DPAGE=${man_page}
            -DOUTPUT=${manual_text} -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
    DEPENDS ${man_page} ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
    COMMENT "Rendering the manual as plain text")
  list(APPEND zip_text_sources ${manual_text})
else()
  message(STATUS "Neither man nor groff found: the zip holds the manual page's source")
  list(APPEND zip_text_sources ${man_page})
endif()

# The pages of doc/, in a folder doc of their own, as the README links them.
file(GLOB doc_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*.md)

set(zip_texts)
set(zip_pages)
foreach(source IN LISTS zip_text_sources doc_pages)
  get_filename_component(name ${source} NAME)
  if(source IN_LIST doc_pages)
    set(output ${zip_text_dir}/doc/${name})
    list(APPEND zip_pages ${output})
  else()
    set(output ${zip_text_dir}/${name})
    list(APPEND zip_texts ${output})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "Giving ${name} Windows line ends")
endforeach()
add_custom_target(zip_texts ALL DEPENDS ${zip_texts} ${zip_pages})
install(FILES ${zip_texts} DESTINATION .)
install(FILES ${zip_pages} DESTINATION doc)
# Written by the example target (make_example, run under Wine), which the
# default build makes.
install(FILES ${CMAKE_BINARY_DIR}/example/FIELD.sc1 DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sc1resize)
set(CPACK_STRIP_FILES ON)
