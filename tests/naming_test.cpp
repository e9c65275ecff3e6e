#include <gtest/gtest.h>

#include "output/naming.h"

namespace {

TEST(OutputBaseName, AppendsOrReplacesTheLastCharacter) {
  struct Case {
    const char* typed;
    const char* base;
  } cases[] = {
      {"FIELD", "FIELD_"},
      {"AIRPORTS", "AIRPORT_"},
      {"C:\\SC\\LONGNAMES", "C:\\SC\\LONGNAME_"},
      {"C:\\SC\\SHORT", "C:\\SC\\SHORT_"},
      {"A:ABCDEF", "A:ABCDE_"},
      {"", "_"},
      {"dir/LONGNAMES", "dir/LONGNAME_"},
      {"dir/SHORT", "dir/SHORT_"},
      {"a/b\\c:SEVEN77", "a/b\\c:SEVEN77_"},
      {"AIRPORT_", "AIRPORT_"},
      {"C:\\", "C:\\_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(output::outputBaseName(c.typed), c.base);
  }
}

}  // namespace
