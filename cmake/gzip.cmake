# Compresses INPUT into OUTPUT as Debian wants it: the best compression, and no
# name or time stamp in the header, so that the same input gives the same bytes.
#
#   cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip.cmake
execute_process(COMMAND ${GZIP} -9n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${INPUT} could not be compressed (${result})")
endif()
