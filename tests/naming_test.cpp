/*
 * Checks the rule that makes an output's base name from the name typed: a short one gains an
 * underscore, a longer one gives up its last character for it.
 */
#include "output/naming.h"

#include <gtest/gtest.h>

namespace {

// Replacing starts at eight characters: FIELD has five and gives FIELD_, AIRPORTS has eight and
// gives AIRPORT_. The folder in dir/SHORT is not counted, so that gives dir/SHORT_.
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
      // Characters, not bytes, where the name is UTF-8.
      {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89", "\xC3\x89\xC3\x89\xC3\x89\xC3\x89_"},
      {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89",
       "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89_"},
      {"dir/ABCDEFG\xE2\x82\xAC", "dir/ABCDEFG_"},
      // Bytes where it is not: eight of them.
      {"ABCDEFG\xC3", "ABCDEFG_"},
      {"\xFF\xFE", "\xFF\xFE_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(output::outputBaseName(c.typed), c.base);
  }
}

}  // namespace
