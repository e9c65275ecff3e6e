# Renders the manual page PAGE as plain ASCII text into OUTPUT: with man where it
# is installed, else with groff.
#
#   cmake -DMAN=... -DGROFF=... -DPAGE=... -DOUTPUT=... -P render_manual.cmake
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} -E ascii -l ${PAGE}
                  OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result ERROR_VARIABLE errors)
else()
  # -P-cbou: no colour escapes and no overstriking, only the characters.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                  OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result ERROR_VARIABLE errors)
endif()
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "The manual could not be rendered (${result}): ${errors}")
endif()
