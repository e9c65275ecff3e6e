// The copy with patches, on real files: on the build tree's disk and on a
// small tmpfs where one can be mounted, made by the kernel with the patches
// written over it, and in one pass where the places are many; where extents
// are shared, a clone with the blocks that patches touch written anew. The
// bytes must be the input's with the patches laid over them in memory, and
// the file exactly the input's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "scenery/file_io.h"
#include "support/own_file_system.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace {

using scenery::BytePatch;
using sceneryimage::Bytes;

constexpr int64_t KIB = 1024;
constexpr int64_t MIB = 1024 * KIB;

struct CopyCase {
  const char* what;
  int64_t size;
  std::vector<BytePatch> patches;  // in the order of their positions
  size_t places;
};

BytePatch patchAt(int64_t at, uint8_t size) {
  BytePatch patch{at, size, {}};
  for (uint8_t i = 0; i < size; ++i) patch.bytes[i] = static_cast<uint8_t>(0xA0 + (at + i) % 0x50);
  return patch;
}

// A two-byte patch in every record of recordSize bytes from first up to end.
std::vector<BytePatch> everyRecord(int64_t first, int64_t end, int64_t recordSize) {
  std::vector<BytePatch> patches;
  for (int64_t at = first; at + 2 <= end; at += recordSize) patches.push_back(patchAt(at, 2));
  return patches;
}

// A building's two fields in every record of recordSize bytes up to end: its
// range (two bytes at 7) and its ScaleCode (one at 18).
std::vector<BytePatch> bothFields(int64_t end, int64_t recordSize) {
  std::vector<BytePatch> patches;
  for (int64_t at = 0; at + 19 <= end; at += recordSize) {
    patches.push_back(patchAt(at + 7, 2));
    patches.push_back(patchAt(at + 18, 1));
  }
  return patches;
}

// Bytes that differ from the patches' and from one block to the next, so that
// a block written twice, out of place or not at all shows.
Bytes inputOf(int64_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  Bytes bytes(static_cast<size_t>(size));
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() % 0xA0);
  return bytes;
}

Bytes patchedInMemory(Bytes bytes, const std::vector<BytePatch>& patches) {
  for (const BytePatch& patch : patches) {
    for (uint8_t i = 0; i < patch.size; ++i) bytes[static_cast<size_t>(patch.at + i)] = patch.bytes[i];
  }
  return bytes;
}

std::vector<CopyCase> copyCases() {
  return {
      {"every 8 KiB record, a tail of 28 bytes", 3 * MIB + 28, everyRecord(5, 3 * MIB + 28, 8 * KIB),
       (3 * MIB) / (8 * KIB)},
      {"every 8 KiB record, no tail", 2 * MIB, everyRecord(0, 2 * MIB, 8 * KIB), 256},
      {"a patch straddling the end of the first chunk, a tail past it",
       2 * MIB + 300,
       {patchAt(100, 2), patchAt(MIB - 1, 2), patchAt(MIB + 40, 1)},
       1000},
      {"a patch straddling a chunk's end away from the file's start",
       4 * MIB + 4095,
       {patchAt(MIB + 70 * KIB, 2), patchAt(2 * MIB + 64 * KIB - 1, 2), patchAt(4 * MIB + 4093, 2)},
       1000},
      {"the last byte of a file one byte past a whole chunk", MIB + 1, {patchAt(0, 2), patchAt(MIB, 1)}, 100},
      {"a file shorter than any disk block", 300, {patchAt(10, 2), patchAt(298, 2)}, 2},
      {"a long unpatched stretch before the patches, an odd tail after them", 5 * MIB + 777,
       everyRecord(3 * MIB + 100, 4 * MIB, 8 * KIB), 700},
      {"patches on the first block only, the rest copied whole",
       4 * MIB + 5,
       {patchAt(3, 2), patchAt(64 * KIB, 2)},
       400},
      // More patches than wait at once for their blocks, where extents are shared.
      {"both fields of every 32-byte record, a tail of 21 bytes", MIB + 21, bothFields(MIB + 21, 32), (MIB + 21) / 32},
      {"two patches over one byte", 5000, {patchAt(100, 2), patchAt(101, 1), patchAt(4095, 2)}, 3},
      // The kernel copies 4 MiB at a time before the patches in them are written.
      {"patches straddling the kernel's copies of 4 MiB",
       9 * MIB + 3,
       {patchAt(4 * MIB - 1, 2), patchAt(4 * MIB + 1, 1), patchAt(8 * MIB - 1, 2), patchAt(9 * MIB + 1, 2)},
       40},
      {"a file of exactly four copies of a MiB, patched at its last byte", 4 * MIB, {patchAt(4 * MIB - 1, 1)}, 40},
      {"a patch that starts a chunk exactly", 3 * MIB + 9, {patchAt(0, 2), patchAt(MIB, 2), patchAt(2 * MIB, 2)}, 300},
      {"patches far apart: copied first, patched after", 2 * MIB + 3, {patchAt(7, 2), patchAt(2 * MIB, 2)}, 2},
      {"patches far apart, two of them close together, one at the very end",
       4 * MIB + 2,
       {patchAt(7, 2), patchAt(40, 1), patchAt(41, 2), patchAt(4 * MIB, 2)},
       2},
  };
}

// Copies input, a file in folder, with the case's patches onto a new file
// there, by copy; bothAtTheEnd: whether the copy leaves both files at their end.
using CopyWay =
    std::function<scenery::CopyStatus(int from, int to, scenery::ListedPatches& patches, const CopyCase& c)>;
void expectPatchedCopy(const testsupport::TempDir& folder, const CopyCase& c, const CopyWay& copy, bool bothAtTheEnd) {
  SCOPED_TRACE(c.what);
  Bytes input = inputOf(c.size);
  folder.write("in.sc1", input);
  folder.remove("out.sc1");
  platform::Opened from = platform::openForReading(folder.file("in.sc1").c_str());
  ASSERT_TRUE(from.ok()) << std::strerror(from.error);
  platform::Descriptor fromFd(from.fd);
  platform::Opened to = platform::createExclusive(folder.file("out.sc1").c_str());
  ASSERT_TRUE(to.ok()) << std::strerror(to.error);
  platform::Descriptor toFd(to.fd);
  scenery::ListedPatches patches(c.patches);
  scenery::CopyStatus copied = copy(from.fd, to.fd, patches, c);
  ASSERT_TRUE(copied.ok) << (copied.readFailed ? "read: " : "write: ") << std::strerror(copied.errorNumber);
  if (bothAtTheEnd) {
    // Both left at the end, as a copy of the file would leave them.
    int error = 0;
    EXPECT_EQ(platform::seekBy(from.fd, 0, error), c.size);
    EXPECT_EQ(platform::seekBy(to.fd, 0, error), c.size);
  }
  EXPECT_EQ(platform::closeFile(toFd.release()), 0);
  Bytes output = folder.read("out.sc1");
  ASSERT_EQ(output.size(), input.size());
  EXPECT_TRUE(output == patchedInMemory(input, c.patches));
}

// Far more places than have their patches written alone over the kernel's
// copy: the one pass, which reads the input and patches it in memory.
constexpr size_t ONE_PASS_PLACES = 1000 * 1000;

// As few places as still have their patches written over the kernel's copy
// a chunk at a time, rather than after the whole copy.
size_t writtenAlonePlaces(int64_t size) { return static_cast<size_t>(std::max<int64_t>(1, size / (64 * KIB))); }

// The case as it is, with so many places that the one pass makes it, and
// with so few that the patches are written over the kernel's copy.
void expectPatchedCopy(const testsupport::TempDir& folder, const CopyCase& c) {
  auto copy = [](int from, int to, scenery::ListedPatches& patches, const CopyCase& copied) {
    return scenery::copyPatched(from, to, patches, copied.places);
  };
  expectPatchedCopy(folder, c, copy, true);
  CopyCase onePass = c;
  onePass.places = ONE_PASS_PLACES;
  {
    SCOPED_TRACE("the one pass");
    expectPatchedCopy(folder, onePass, copy, true);
  }
  CopyCase writtenAlone = c;
  writtenAlone.places = writtenAlonePlaces(c.size);
  SCOPED_TRACE("written over the kernel's copy");
  expectPatchedCopy(folder, writtenAlone, copy, true);
}

TEST(PatchedCopy, OnTheBuildTreesDiskIsTheInputPatchedInMemory) {
  testsupport::TempDir folder(SC1RESIZE_BUILD_FOLDER);
  for (const CopyCase& c : copyCases()) expectPatchedCopy(folder, c);
}

TEST(PatchedCopy, OnATmpfsIsTheInputPatchedInMemory) {
  testsupport::SmallDisk disk("size=64m");
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  for (const CopyCase& c : copyCases()) expectPatchedCopy(disk.folder, c);
}

// Where extents are shared: a clone of the input, then each block that a patch
// touches written anew from the input's bytes with the patches in them.
// The same cases, the same bytes.
TEST(PatchedCopy, OnAFileSystemThatSharesExtentsIsTheInputPatchedInMemory) {
  testsupport::OwnFileSystem xfs(nullptr);
  xfs.mountImage("320M", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, "an XFS file system");
  if (!xfs.unusable().empty()) GTEST_SKIP() << xfs.unusable();
  std::vector<CopyCase> cases = copyCases();
  // Changed blocks side by side for longer than the writes' run of them.
  cases.push_back(
      {"every 4 KiB block changed, for 3 MiB", 3 * MIB + 100, everyRecord(4000, 3 * MIB + 100, 4 * KIB), 768});
  cases.push_back({"a patch across every block's end, for 3 MiB", 3 * MIB + 100,
                   everyRecord(4 * KIB - 1, 3 * MIB + 100, 4 * KIB), 768});
  // A clone of the whole input first, then the blocks the patches touch.
  auto cloneThenPatch = [](int from, int to, scenery::ListedPatches& patches, const CopyCase& c) {
    int refused = platform::shareRange(from, to, 0, c.size);
    if (refused != 0) return scenery::CopyStatus{false, false, refused};
    return scenery::patchShared(from, to, patches);
  };
  for (const CopyCase& c : cases) expectPatchedCopy(xfs.folder, c, cloneThenPatch, false);
}

// Too little room for the copy: a failed write, with the disk's own error.
TEST(PatchedCopy, OntoAFullDiskIsAFailedWrite) {
  testsupport::SmallDisk disk("size=2m");
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  testsupport::TempDir inputs;
  const int64_t size = 3 * MIB + 28;
  inputs.write("in.sc1", inputOf(size));
  platform::Opened from = platform::openForReading(inputs.file("in.sc1").c_str());
  ASSERT_TRUE(from.ok()) << std::strerror(from.error);
  platform::Descriptor fromFd(from.fd);
  platform::Opened to = platform::createExclusive(disk.folder.file("out.sc1").c_str());
  ASSERT_TRUE(to.ok()) << std::strerror(to.error);
  platform::Descriptor toFd(to.fd);
  std::vector<BytePatch> list = everyRecord(5, size, 8 * KIB);
  scenery::ListedPatches patches(list);
  scenery::CopyStatus copied = scenery::copyPatched(from.fd, to.fd, patches, list.size());
  EXPECT_FALSE(copied.ok);
  EXPECT_FALSE(copied.readFailed);
  EXPECT_EQ(copied.errorNumber, ENOSPC) << std::strerror(copied.errorNumber);
}

}  // namespace
