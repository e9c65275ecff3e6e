/*
 * Builds the object type table and holds it against records made byte by byte, so that a wrong
 * offset shows as a wrong or missing value. The position readers take a record and one row of the
 * table, and give no value when the record ends before the field. Section offsets come later:
 * readSectionDirectory reads them from an open file into a table already built, and tells of a
 * file that is too short through its status.
 */
#include "scenery/layout.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "scenery/edit_rules.h"
#include "scenery_image.h"
#include "support/scratch_stream.h"

namespace {

using sceneryimage::Bytes;

TEST(ObjectTypeTable, PutsTheScaleCodeJustBeforePositionAForEveryEditableType) {
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  for (int type = 1; type <= scenery::TYPE_COUNT; ++type) {
    SCOPED_TRACE(type);
    if (!scenery::isEditableType(type)) continue;
    EXPECT_EQ(table[type].scaleCodeOffset + 1, table[type].positionOffset);
  }
  EXPECT_FALSE(scenery::isEditableType(1));
  EXPECT_FALSE(scenery::isEditableType(6));
  EXPECT_STREQ(table[9].typeName, "Building");
}

TEST(LibraryTag, IsExactlyTheThreeTagBytes) {
  struct Case {
    uint8_t tag[3];
    bool library;
  } cases[] = {{{0x0B, 0x05, 0x00}, true},
               {{0x0B, 0x05, 0x01}, false},
               {{0x0B, 0x04, 0x00}, false},
               {{0x00, 0x05, 0x00}, false}};
  for (int type : {2, 7, 8, 9}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(type);
      Bytes record = sceneryimage::makeRecord(type, {});
      std::copy(c.tag, c.tag + 3, record.begin() + 23);
      EXPECT_EQ(scenery::isLibraryObject(record), c.library);
    }
  }
  // A record that ends before byte 23 has no tag to compare, and must count as no library object.
  EXPECT_FALSE(scenery::isLibraryObject(Bytes{0x3E, 25, 0}));
}

TEST(RecordFields, AreReadLittleEndianAtTheTypesOffsets) {
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  Bytes record = sceneryimage::makeRecord(9, {.positionA = -2, .positionB = 0x12345678, .buildingKind = -5});
  EXPECT_EQ(scenery::positionA(record, table[9]), -2);
  EXPECT_EQ(scenery::positionB(record, table[9]), 0x12345678);
  EXPECT_EQ(scenery::buildingKind(record), -5);
  EXPECT_EQ(scenery::readUint16(record, 1), 40);
}

TEST(RecordFields, OutsideAShortRecordAreNeitherReadNorWritten) {
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  Bytes record(30, 0x55);  // one byte short of a Building's positionB
  EXPECT_TRUE(scenery::positionA(record, table[9]).has_value());
  EXPECT_FALSE(scenery::positionB(record, table[9]).has_value());
  // The range takes bytes 7 and 8, so eight bytes hold only its low half; writing that half alone
  // would leave a mixed value.
  Bytes tiny(8, 0x55);
  scenery::applySizeEdit(tiny, table[9], {6, 72});
  EXPECT_EQ(tiny, Bytes(8, 0x55));
  EXPECT_EQ(scenery::requiredRecordLength(table[2]), 26u);
  EXPECT_EQ(scenery::requiredRecordLength(table[7]), 29u);
  EXPECT_EQ(scenery::requiredRecordLength(table[9]), 31u);
}

TEST(SectionDirectory, IsReadAsUnsignedOffsetsForTypesTwoToNine) {
  // Eight bytes, then nine two-byte entries: 8 + 2 * 9 = 26. Type 9's entry is 09 80 at bytes 24
  // and 25, read as 0x8009; with the high bit set, a signed read would come out negative.
  Bytes image(26, 0);
  for (int type = 1; type <= 9; ++type) {
    image[static_cast<size_t>(8 + 2 * (type - 1))] = static_cast<uint8_t>(type);
    image[static_cast<size_t>(9 + 2 * (type - 1))] = 0x80;
  }
  testsupport::ScratchStream file(std::string(image.begin(), image.end()));
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  ASSERT_TRUE(scenery::readSectionDirectory(file.get(), table).ok);
  // The file holds 0x8001 for type 1, yet its row stays 0.
  EXPECT_EQ(table[1].sectionOffset, 0);
  EXPECT_EQ(table[2].sectionOffset, 0x8002);
  EXPECT_EQ(table[9].sectionOffset, 0x8009);
}

TEST(SectionDirectory, FailsOnAFileThatEndsInsideIt) {
  // One byte short: only the high byte of type 9's entry is missing.
  Bytes image(25, 0);
  testsupport::ScratchStream file(std::string(image.begin(), image.end()));
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  scenery::IoStatus status = scenery::readSectionDirectory(file.get(), table);
  EXPECT_FALSE(status.ok);
  EXPECT_STREQ(scenery::describe(status), "the file ended too early");
}

}  // namespace
