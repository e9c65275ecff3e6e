// The unit tests' main on Windows: GoogleTest's own, but with "\n" line ends on
// standard output, so that CTest can read the list of tests it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (_setmode(_fileno(stdout), _O_BINARY) == -1) {
    std::perror("standard output");
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
