# The Windows zip, sc1resize-VERSION-win64.zip: the program, the README and the
# manual as plain text, in one folder that runs wherever it is unpacked.
install(TARGETS sc1resize RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
if(EXISTS ${CMAKE_SOURCE_DIR}/README-windows.md)
  install(FILES ${CMAKE_SOURCE_DIR}/README-windows.md DESTINATION .)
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
  add_custom_target(manual_text ALL DEPENDS ${manual_text})
  install(FILES ${manual_text} DESTINATION .)
else()
  message(STATUS "Neither man nor groff found: the zip holds the manual page's source")
  install(FILES ${man_page} DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sc1resize)
set(CPACK_PACKAGE_FILE_NAME sc1resize-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
