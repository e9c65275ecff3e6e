# What the Windows build needs beyond the rest: 64-bit file offsets, a program
# that runs from a folder alone, the host's header-only libraries without the
# host's other headers, and GoogleTest built from source for the unit tests.

# off_t, lseek, fseeko and ftello at 64 bits, so that files past 2 GiB work.
add_compile_definitions(_FILE_OFFSET_BITS=64)
# No DLLs of the compiler's beside the .exe: its runtimes are linked in.
add_link_options(-static)
# GCC checks printf formats here against the Microsoft runtime's rules, but the
# program prints through MinGW's own C99 printf, which libstdc++ asks for; the
# other builds check the formats.
add_compile_options(-Wno-format)

# The host's CLI11, nlohmann-json and rapidjson headers, each through a link of
# its own in the build tree, so that nothing else under the host's include
# folder is seen.
set(SC1RESIZE_HOST_INCLUDE /usr/include CACHE PATH "Where the host's CLI11, nlohmann-json and rapidjson headers are")
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers}/cmake)
foreach(folder CLI nlohmann rapidjson)
  if(NOT EXISTS ${SC1RESIZE_HOST_INCLUDE}/${folder})
    message(FATAL_ERROR "${SC1RESIZE_HOST_INCLUDE}/${folder} is missing "
                        "(apt-get install libcli11-dev nlohmann-json3-dev rapidjson-dev)")
  endif()
  file(CREATE_LINK ${SC1RESIZE_HOST_INCLUDE}/${folder} ${host_headers}/${folder} SYMBOLIC)
endforeach()

# Package files in the build tree, for find_package to meet instead of the
# host's, whose targets would add the whole host include folder.
function(sc1resize_header_package package target version)
  file(WRITE ${host_headers}/cmake/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${host_headers}\")\n"
       "endif()\n")
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${host_headers}/cmake/${package}ConfigVersion.cmake VERSION ${version}
                                   COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  set(${package}_DIR ${host_headers}/cmake CACHE PATH "" FORCE)
endfunction()

function(sc1resize_header_version header prefix result)
  file(STRINGS ${header} lines REGEX "#define ${prefix}(MAJOR|MINOR|PATCH) +[0-9]+")
  set(parts)
  foreach(part MAJOR MINOR PATCH)
    string(REGEX MATCH "${prefix}${part} +([0-9]+)" found "${lines}")
    list(APPEND parts ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN parts . joined)
  set(${result} ${joined} PARENT_SCOPE)
endfunction()

sc1resize_header_version(${SC1RESIZE_HOST_INCLUDE}/CLI/Version.hpp CLI11_VERSION_ cli11_version)
sc1resize_header_version(${SC1RESIZE_HOST_INCLUDE}/nlohmann/detail/abi_macros.hpp NLOHMANN_JSON_VERSION_ json_version)
sc1resize_header_package(CLI11 CLI11::CLI11 ${cli11_version})
sc1resize_header_package(nlohmann_json nlohmann_json::nlohmann_json ${json_version})
# rapidjson is found by its header alone, here among the linked ones.
set(RAPIDJSON_INCLUDE_DIR ${host_headers} CACHE PATH "" FORCE)

# The benchmarks time runs of the POSIX program.
set(SC1RESIZE_BENCH OFF)

# GoogleTest from the distribution's sources, built for Windows with its own
# warning settings rather than this project's.
if(SC1RESIZE_TESTS)
  set(SC1RESIZE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
  if(EXISTS ${SC1RESIZE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    get_directory_property(kept_options COMPILE_OPTIONS)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
    add_subdirectory(${SC1RESIZE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${kept_options}")
    # find_package(GTest) then finds the targets just made.
    file(WRITE ${host_headers}/cmake/GTestConfig.cmake "# GoogleTest's targets come from its sources in this build.\n")
    set(GTest_DIR ${host_headers}/cmake CACHE PATH "" FORCE)
  endif()
endif()
