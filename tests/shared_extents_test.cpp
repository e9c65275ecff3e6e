// Edits on every file system at hand: the build tree's disk, a tmpfs, and XFS
// and btrfs images, where an edit is a clone of the input with its changed
// blocks written. The bytes must be the same everywhere; where extents are
// shared, the output shares every block that no change touches; a clone
// refused at any range falls back to the copy; holes stay holes.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>

#include "support/fixtures.h"
#include "support/own_file_system.h"
#include "support/small_disk.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

constexpr int64_t BLOCK = 4096;
constexpr int64_t MIB = 1024 * 1024;

Bytes buildings(int count, uint16_t length) {
  std::map<int, std::vector<Bytes>> sections;
  for (int i = 0; i < count; ++i) {
    sections[9].push_back(sceneryimage::makeRecord(9, {.length = length, .positionA = 65536 + i, .positionB = -i}));
  }
  return sceneryimage::makeScenery(sections);
}

struct EditCase {
  const char* what;
  int count;  // buildings
  uint16_t length;
  std::vector<std::string> objects;
  int changed;  // records, for the blocks a clone may write
};

std::vector<std::string> everyNth(int count, int step) {
  std::vector<std::string> objects;
  for (int n = 1; n <= count; n += step) objects.push_back("9:" + std::to_string(n));
  return objects;
}

// Large enough for a clone of several ranges, where one can be refused midway.
const EditCase FAR_APART{"changes far apart", 700, 60000, {"9:2", "9:350", "9:699"}, 3};

std::vector<EditCase> editCases() {
  return {
      {"changes close together", 5000, 200, {"9:3-5"}, 3},
      FAR_APART,
      {"changes 512 KiB apart", 640, 32768, everyNth(640, 16), 40},
      {"every building", 5000, 200, {"9"}, 5000},
  };
}

std::vector<std::string> editArgs(const EditCase& c) {
  std::vector<std::string> args{"--enlarge", "16",      "--range", "10",   "--output",
                                "OUT.sc1",   "--force", "--quiet", "FIELD"};
  args.insert(args.end(), c.objects.begin(), c.objects.end());
  return args;
}

// A file system to edit on, or why there is none.
struct Place {
  std::string name;
  std::string folder;
  std::string unusable;
  bool shares = false;  // extents between files
};

class Places {
 public:
  Places() {
    tmpfs_ = std::make_unique<SmallDisk>("size=256m");
    xfs_ = std::make_unique<OwnFileSystem>("Wine's files are not shared between files");
    xfs_->mountImage("320M", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, "an XFS file system");
    btrfs_ = std::make_unique<OwnFileSystem>("Wine's files are not shared between files");
    btrfs_->mountImage("320M", {"mkfs.btrfs", "-q", "-f"}, "a btrfs file system");
  }
  std::vector<Place> all() const {
    return {{"tmpfs", tmpfs_->folder.path(), tmpfs_->unusable(), false},
            {"XFS", xfs_->folder.path(), xfs_->unusable(), true},
            {"btrfs", btrfs_->folder.path(), btrfs_->unusable(), true}};
  }

 private:
  std::unique_ptr<SmallDisk> tmpfs_;
  std::unique_ptr<OwnFileSystem> xfs_;
  std::unique_ptr<OwnFileSystem> btrfs_;
};

void writeInput(const std::string& folder, const Bytes& image) {
  std::FILE* file = std::fopen((folder + "/FIELD.sc1").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), file), image.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// The bytes of path that share no extent with another file, by the extents
// the file system tells (flushed first); -1 where it tells none.
int64_t unsharedBytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  constexpr unsigned SLOTS = 512;
  std::vector<uint8_t> buffer(sizeof(fiemap) + SLOTS * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  int64_t unshared = 0;
  uint64_t start = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = SLOTS;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
      close(fd);
      return -1;
    }
    bool last = map->fm_mapped_extents == 0;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if (!(extent.fe_flags & FIEMAP_EXTENT_SHARED)) unshared += static_cast<int64_t>(extent.fe_length);
      start = extent.fe_logical + extent.fe_length;
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
    }
    if (last) break;
  }
  close(fd);
  return unshared;
}

// The bytes of path outside its holes, as the file system tells them: what
// it keeps reserved beside the data for a while (XFS, for copies on write)
// is no part of it.
int64_t dataBytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return -1;
  }
  int64_t data = 0;
  off_t at = 0;
  while (at < info.st_size) {
    off_t start = lseek(fd, at, SEEK_DATA);
    if (start < 0) break;  // no more data
    off_t end = lseek(fd, start, SEEK_HOLE);
    if (end < 0) break;
    data += end - start;
    at = end;
  }
  close(fd);
  return data;
}

// The output on the build tree's disk, where nothing is shared: the copy of
// one pass, as every version before made it.
Bytes reference(const TempDir& disk, const EditCase& c) {
  writeInput(disk.path(), buildings(c.count, c.length));
  disk.remove("OUT.sc1");
  std::vector<std::string> argv{SC1RESIZE_BINARY};
  for (const std::string& arg : editArgs(c)) argv.push_back(arg);
  RunResult edited = run(argv, "", {.cwd = disk.path(), .timeoutSeconds = 60});
  EXPECT_EQ(edited.exitStatus, 0) << edited.err;
  return disk.read("OUT.sc1");
}

TEST(SharedExtents, EveryFileSystemGivesTheSameBytesAndSharesWhatNoChangeTouches) {
  TempDir disk(SC1RESIZE_BUILD_FOLDER);
  Places places;
  bool any = false;
  for (const EditCase& c : editCases()) {
    SCOPED_TRACE(c.what);
    Bytes input = buildings(c.count, c.length);
    Bytes expected = reference(disk, c);
    // The reference itself: the selected records changed, nothing else.
    ASSERT_EQ(expected.size(), input.size());
    EXPECT_FALSE(differingOffsets(input, expected).empty());
    for (const Place& place : places.all()) {
      SCOPED_TRACE(place.name);
      if (!place.unusable.empty()) continue;
      any = true;
      writeInput(place.folder, input);
      std::vector<std::string> argv{SC1RESIZE_BINARY};
      for (const std::string& arg : editArgs(c)) argv.push_back(arg);
      RunResult r = run(argv, "", {.cwd = place.folder, .timeoutSeconds = 60});
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      Bytes output = sceneryimage::readFile(place.folder + "/OUT.sc1");
      EXPECT_TRUE(output == expected) << differingOffsets(output, expected).size() << " bytes differ";
      if (place.shares) {
        // Each change writes its record's field blocks, two at most.
        int64_t unshared = unsharedBytes(place.folder + "/OUT.sc1");
        EXPECT_GE(unshared, 0);
        EXPECT_LE(unshared, std::min<int64_t>(2 * BLOCK * c.changed, static_cast<int64_t>(input.size()) + BLOCK));
      }
      std::remove((place.folder + "/OUT.sc1").c_str());
      EXPECT_TRUE(hiddenEntries(place.folder).empty());
    }
  }
  if (!any) {
    std::string why;
    for (const Place& place : places.all()) why += place.name + ": " + place.unusable + "; ";
    GTEST_SKIP() << "no file system of the test's own could be mounted: " << why;
  }
}

// The dialogue's working copy, a copy without a change, is a clone as well;
// the record it writes back, whole, unshares only the blocks it lies on.
TEST(SharedExtents, TheDialoguesWorkingCopyIsTheSameEverywhere) {
  TempDir disk(SC1RESIZE_BUILD_FOLDER);
  Places places;
  const std::string script = "FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n";
  Bytes input = buildings(700, 60000);
  writeInput(disk.path(), input);
  RunResult there = run({SC1RESIZE_BINARY}, script, {.cwd = disk.path(), .timeoutSeconds = 60});
  ASSERT_EQ(there.exitStatus, 0) << there.out;
  Bytes expected = disk.read("FIELD_.sc1");
  EXPECT_FALSE(differingOffsets(input, expected).empty());
  for (const Place& place : places.all()) {
    SCOPED_TRACE(place.name);
    if (!place.unusable.empty()) continue;
    writeInput(place.folder, input);
    RunResult r = run({SC1RESIZE_BINARY}, script, {.cwd = place.folder, .timeoutSeconds = 60});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out, there.out);
    EXPECT_TRUE(sceneryimage::readFile(place.folder + "/FIELD_.sc1") == expected);
    if (place.shares) {
      EXPECT_LE(unsharedBytes(place.folder + "/FIELD_.sc1"), (60000 / BLOCK + 2) * BLOCK);
    }
  }
}

// A clone that the file system refuses at its first range, midway or at its
// last is made again as the one pass: the same bytes, nothing left beside.
TEST(SharedExtents, AShareRefusedAtAnyRangeFallsBackToTheSameBytes) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir disk(SC1RESIZE_BUILD_FOLDER);
  Bytes expected = reference(disk, FAR_APART);
  OwnFileSystem xfs("Wine's files are not shared between files");
  xfs.mountImage("320M", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, "an XFS file system");
  if (!xfs.unusable().empty()) GTEST_SKIP() << xfs.unusable();
  std::string folder = realPath(xfs.folder.path());
  writeInput(folder, buildings(FAR_APART.count, FAR_APART.length));
  struct Refusal {
    const char* what;
    const char* injection;
  };
  const Refusal refusals[] = {
      {"no sharing here, at the first range", "ioctl:error=EOPNOTSUPP:when=1"},
      {"refused midway", "ioctl:error=EOPNOTSUPP:when=2"},
      {"two file systems, at the last range", "ioctl:error=EXDEV:when=3"},
      {"a range it will not take", "ioctl:error=EINVAL:when=2"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    std::vector<std::string> argv = quietStrace(
        {"-o", "/dev/null", "-P", folder + "/.OUT.sc1.part", "-e", std::string("inject=") + refusal.injection});
    argv.push_back(SC1RESIZE_BINARY);
    for (const std::string& arg : editArgs(FAR_APART)) argv.push_back(arg);
    RunResult r = run(argv, "", {.cwd = folder, .timeoutSeconds = 60});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(sceneryimage::readFile(folder + "/OUT.sc1") == expected);
    EXPECT_TRUE(hiddenEntries(folder).empty());
    std::remove((folder + "/OUT.sc1").c_str());
  }
}

// Scenery, a hole, a few bytes past the sections, and a hole to the end.
void writeSparseInput(const std::string& folder) {
  writeInput(folder, buildings(5000, 200));
  std::string path = folder + "/FIELD.sc1";
  ASSERT_EQ(truncate(path.c_str(), 65 * MIB), 0);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  ASSERT_GE(std::fputs("after the sections", file), 0);
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_EQ(truncate(path.c_str(), 90 * MIB), 0);
}

TEST(SharedExtents, ASparseInputGivesAsSparseAnOutput) {
  if (testingWindowsProgram()) GTEST_SKIP() << "the Windows program looks for no holes";
  TempDir disk(SC1RESIZE_BUILD_FOLDER);
  Places places;
  std::vector<Place> all = places.all();
  all.insert(all.begin(), Place{"the build tree's disk", disk.path(), "", false});
  for (const Place& place : all) {
    SCOPED_TRACE(place.name);
    if (!place.unusable.empty()) continue;
    writeSparseInput(place.folder);
    Bytes input = sceneryimage::readFile(place.folder + "/FIELD.sc1");
    int64_t data = dataBytes(place.folder + "/FIELD.sc1");
    ASSERT_LT(data, 16 * MIB) << "holes are not kept here";
    // A few changes (patched after a copy), and every building (the one pass).
    for (const std::vector<std::string>& objects : {std::vector<std::string>{"9:5"}, std::vector<std::string>{"9"}}) {
      SCOPED_TRACE(objects.front());
      EditCase c{"sparse", 0, 0, objects, 0};
      std::vector<std::string> argv{SC1RESIZE_BINARY};
      for (const std::string& arg : editArgs(c)) argv.push_back(arg);
      RunResult r = run(argv, "", {.cwd = place.folder, .timeoutSeconds = 60});
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      Bytes output = sceneryimage::readFile(place.folder + "/OUT.sc1");
      ASSERT_EQ(output.size(), input.size());
      std::vector<size_t> differing = differingOffsets(input, output);
      ASSERT_FALSE(differing.empty());
      EXPECT_LT(differing.back(), static_cast<size_t>(MIB));
      EXPECT_LE(dataBytes(place.folder + "/OUT.sc1"), data);
    }
  }
}

}  // namespace

// Records of a page and more are stepped over by their headers alone, the
// bytes between left to the copy; shorter ones are read whole through a
// window, the copy made by the kernel. Either way a record cut off after the
// wanted one is still a read error once the dialogue's walk reaches it, after
// the write-back; an edit tells it and goes on, or refuses, making nothing,
// where it is among the selected ones.
struct CutCase {
  const char* what;
  int count;
  uint16_t length;
  int cutIn;    // the record the file ends in
  size_t kept;  // of its bytes
  int changed;  // the record edited
};
constexpr CutCase CUT_CASES[] = {
    {"records of 8000 bytes", 12, 8000, 6, 3000, 5},
    {"records of 32 bytes, in a file past one call's copy", 3000, 32, 2001, 10, 2000},
};

// Writes the case's cut input as FIELD.sc1 in dir; its bytes.
Bytes writeCutInput(const TempDir& dir, const CutCase& c) {
  Bytes whole = buildings(c.count, c.length);
  size_t cut = recordPosition(whole, 9, c.cutIn) + c.kept;
  Bytes input(whole.begin(), whole.begin() + static_cast<long>(cut));
  writeInput(dir.path(), input);
  return input;
}

TEST(SharedExtents, TheDialoguesWalkStillTellsACutOffRecordAtEveryLength) {
  for (const CutCase& c : CUT_CASES) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes input = writeCutInput(dir, c);
    RunResult r = run({SC1RESIZE_BINARY}, enlargeScript(c.changed), {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_TRUE(r.err.ends_with("Read error:: the file ended too early\n")) << r.err;
    EXPECT_NE(r.out.find("successfully enlarged"), std::string::npos);
    EXPECT_TRUE(dir.read("FIELD_.sc1") == enlargedBuilding(input, c.changed));
  }
}

TEST(SharedExtents, AnEditStillTellsACutOffRecordAtEveryLength) {
  for (const CutCase& c : CUT_CASES) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes input = writeCutInput(dir, c);
    std::vector<std::string> argv{SC1RESIZE_BINARY, "--enlarge", "16", "--range", "10", "--quiet", "--output", "OUT"};
    std::vector<std::string> one = argv;
    one.insert(one.end(), {"FIELD", "9:" + std::to_string(c.changed)});
    RunResult r = run(one, "", {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("is cut off by the end of the file; it is left as it is"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.read("OUT.sc1") == enlargedBuilding(input, c.changed));
    dir.remove("OUT.sc1");
    std::vector<std::string> every = argv;
    every.insert(every.end(), {"FIELD", "9"});
    RunResult refused = run(every, "", {.cwd = dir.path()});
    EXPECT_EQ(refused.exitStatus, 255);
    EXPECT_NE(refused.err.find("Read error: the file ended too early"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("OUT.sc1"));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

// The bytes that the read calls in an strace of the program brought in.
int64_t bytesReadIn(const std::string& trace) {
  Bytes text = sceneryimage::readFile(trace);
  std::string lines(text.begin(), text.end());
  int64_t bytes = 0;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    size_t equals = line.rfind("= ");
    if (equals == std::string::npos) continue;
    char* after = nullptr;
    long long count = std::strtoll(line.c_str() + equals + 2, &after, 10);
    if (count > 0 && *after == '\0') bytes += count;
  }
  return bytes;
}

// At records far shorter than a page the check walks every byte of the
// input; where the changes lie apart, the copy after it (by the kernel, or a
// clone with the changed blocks written) and the dialogue's walk of its
// working copy bring next to none of them through the process again. Where
// they lie close, the one pass reads the input a second time, which costs
// less than a call a change, and no more. Everywhere the same bytes (rchar
// counts the kernel's copies as well, so the read calls are counted here).
TEST(SharedExtents, AnEditAndTheDialogueReadTheInputOnceAtShortRecords) {
  if (testingWindowsProgram()) GTEST_SKIP() << "the Windows program copies through the process";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  // Of 32 bytes, as many as the dialogue's question reaches: past the file
  // that is copied in one call.
  constexpr int COUNT = 32767;
  const Bytes input = buildings(COUNT, 32);
  const std::string dialogue = enlargeScript(COUNT);
  struct Form {
    const char* what;
    std::vector<std::string> objects;  // none: the dialogue
    int percentRead;                   // of the input, at most
  } forms[] = {
      {"one building in the middle", {"9:16000"}, 105},
      {"every 4096th building, 128 KiB apart", everyNth(COUNT, 4096), 105},
      {"the dialogue, to the last building", {}, 105},
      {"every building", {"9"}, 205},
  };
  TempDir disk(SC1RESIZE_BUILD_FOLDER);
  Places places;
  std::vector<Place> all = places.all();
  all.insert(all.begin(), Place{"the build tree's disk", disk.path(), "", false});
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    std::vector<std::string> args{SC1RESIZE_BINARY};
    std::string typed;
    std::string made = "FIELD_.sc1";
    if (form.objects.empty()) {
      typed = dialogue;
    } else {
      EditCase c{form.what, COUNT, 32, form.objects, 0};
      for (const std::string& arg : editArgs(c)) args.push_back(arg);
      made = "OUT.sc1";
    }
    Bytes expected;
    for (const Place& place : all) {
      SCOPED_TRACE(place.name);
      if (!place.unusable.empty()) continue;
      writeInput(place.folder, input);
      std::remove((place.folder + "/" + made).c_str());
      std::string trace = disk.file("trace");
      // The reads of the scenery and of what is made from it, not those of
      // the libraries (a sanitizer's runtime reads tens of KiB of its own).
      std::string folder = realPath(place.folder);
      std::vector<std::string> argv =
          quietStrace({"-f", "--seccomp-bpf", "-s", "0", "-o", trace, "-e", "trace=read,pread64,readv,preadv,preadv2",
                       "-P", folder + "/FIELD.sc1", "-P", folder + "/" + made});
      argv.insert(argv.end(), args.begin(), args.end());
      RunResult r = run(argv, typed, {.cwd = place.folder, .timeoutSeconds = 120});
      ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
      int64_t read = bytesReadIn(trace);
      EXPECT_GE(read, static_cast<int64_t>(input.size()) / 2) << "the trace counts no reads";
      EXPECT_LE(read, static_cast<int64_t>(input.size()) * form.percentRead / 100) << "of " << input.size();
      Bytes output = sceneryimage::readFile(place.folder + "/" + made);
      if (expected.empty()) {
        expected = output;
        EXPECT_EQ(expected.size(), input.size());
        EXPECT_FALSE(differingOffsets(input, expected).empty());
      }
      EXPECT_TRUE(output == expected) << differingOffsets(output, expected).size() << " bytes differ";
      std::remove((place.folder + "/" + made).c_str());
    }
  }
}

// A file cut underneath while the kernel copies it, in a run of several
// files at once: the run is not ended by a fault (nothing maps the file), the
// cut file is told as changed and left without an output, and the others are
// edited as ever.
TEST(SharedExtents, AFileCutWhileItIsCopiedInARunOfManyEndsNothingElse) {
  if (testingWindowsProgram()) GTEST_SKIP() << "the Windows program copies through the process";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  TempDir disk(SC1RESIZE_BUILD_FOLDER);
  struct Where {
    std::string name;
    std::string folder;
    const char* copyCall;  // that copies the cut file's bytes
  };
  std::vector<Where> places{{"the build tree's disk", realPath(disk.path()), "copy_file_range"}};
  const Bytes input = buildings(32767, 32);
  for (const Where& place : places) {
    SCOPED_TRACE(place.name);
    std::vector<std::string> args{"--enlarge", "16", "--range", "10",           "--select", "9",
                                  "--jobs",    "4",  "--quiet", "--output-dir", "out"};
    for (int n = 1; n <= 6; ++n) {
      std::string name = "F" + std::to_string(n);
      writeInput(place.folder, input);
      std::rename((place.folder + "/FIELD.sc1").c_str(), (place.folder + "/" + name + ".sc1").c_str());
      args.push_back(name);
    }
    const std::string cut = place.folder + "/F3.sc1";
    std::vector<std::string> argv =
        quietStrace({"-f", "--seccomp-bpf", "-o", "/dev/null", "-P", cut, "-e", std::string("trace=") + place.copyCall,
                     "-e", std::string("inject=") + place.copyCall + ":delay_enter=1500000:when=1"});
    argv.push_back(SC1RESIZE_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    auto edit =
        std::async(std::launch::async, [&] { return run(argv, "", {.cwd = place.folder, .timeoutSeconds = 120}); });
    // Cut once its copy is being made.
    const std::string part = place.folder + "/out/.F3.sc1.part";
    for (int tries = 0; tries < 3000 && access(part.c_str(), F_OK) != 0; ++tries) usleep(10000);
    usleep(300000);
    ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(input.size() / 2)), 0);
    RunResult r = edit.get();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("F3.sc1 changed while it was being read"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(place.folder + "/out/F3.sc1"));
    Bytes expected;
    for (int n : {1, 2, 4, 5, 6}) {
      Bytes output = sceneryimage::readFile(place.folder + "/out/F" + std::to_string(n) + ".sc1");
      if (expected.empty()) expected = output;
      EXPECT_EQ(output.size(), input.size());
      EXPECT_TRUE(output == expected);
    }
    EXPECT_FALSE(differingOffsets(input, expected).empty());
    EXPECT_TRUE(hiddenEntries(place.folder + "/out").empty());
  }
}
