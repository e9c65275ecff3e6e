# Writes OUTPUT, a C++ file defining MAP_PAGE_STYLE and MAP_PAGE_SCRIPT as the
# texts of STYLE and SCRIPT, so that the program carries the map page's style
# and script within it. Run with cmake -P.
set(content "// Written by CMake from ${STYLE} and ${SCRIPT}; edit those.\nnamespace pictures {\n")
foreach(pair IN ITEMS "MAP_PAGE_STYLE=${STYLE}" "MAP_PAGE_SCRIPT=${SCRIPT}")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ ${file} text)
  string(FIND "${text}" ")sc1text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the end of the raw string that would embed it")
  endif()
  string(APPEND content "extern const char ${name}[];\nconst char ${name}[] = R\"sc1text(${text})sc1text\";\n")
endforeach()
string(APPEND content "}  // namespace pictures\n")
file(WRITE ${OUTPUT} "${content}")
