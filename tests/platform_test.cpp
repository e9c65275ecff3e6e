// The platform layer on real files in a folder of its own, on every system.
// Where systems differ, what is expected follows from what the layer says of
// itself: a system whose folder separators include the drive's colon is one
// with drives, device names and streams, and names that differ only in case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/signals.h"

namespace {

namespace fs = std::filesystem;

bool hasDrives() { return std::strchr(platform::FOLDER_SEPARATORS, ':') != nullptr; }

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests run as processes of their own at the same time: each needs a name
    // no other picks.
    std::random_device random;
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    folder_ = fs::temp_directory_path() / ("sc1resize-platform-" + std::to_string(random()) + "-" +
                                           std::to_string(static_cast<unsigned long long>(now)));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string file(const std::string& name) const { return folder_.string() + "/" + name; }

  std::string write(const std::string& name, const std::string& bytes) const {
    std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    EXPECT_TRUE(out) << path;
    return path;
  }

  fs::path folder_;
};

TEST(PlatformNames, FoldersEndAtSlashesAndOnWindowsAtBackslashesAndTheDrivesColon) {
  EXPECT_NE(std::strchr(platform::FOLDER_SEPARATORS, '/'), nullptr);
  bool backslash = std::strchr(platform::FOLDER_SEPARATORS, '\\') != nullptr;
  EXPECT_EQ(backslash, hasDrives());
}

struct NameCase {
  const char* path;
  const char* refusedFor;  // nullptr, "device" or "stream", where there are drives
};

// Elsewhere every one of these is a file name like any other.
constexpr NameCase NAME_CASES[] = {
    {"con.sc1", "device"},
    {"CON", "device"},
    {"Nul.txt.sc1", "device"},
    {"aux.sc1", "device"},
    {"PRN.SC1", "device"},
    {"com1.sc1", "device"},
    {"LPT9.sc1", "device"},
    {"folder/com7.sc1", "device"},
    {"C:\\scenery\\Lpt3.sc1", "device"},
    {"C:nul.sc1", "device"},
    {"con.sc1. . ", "device"},
    {"NUL .sc1", "device"},
    {"FIELD.sc1:x.sc1", "stream"},
    {"C:\\sc\\a:b.sc1", "stream"},
    {"folder/FIELD.sc1:stream", "stream"},
    {"C:FIELD.sc1", nullptr},
    {"C:\\x\\F.sc1", nullptr},
    {"FIELD_.sc1", nullptr},
    {"console.sc1", nullptr},
    {"CONFIG.sc1", nullptr},
    {"COM10.sc1", nullptr},
    {"LPT.sc1", nullptr},
    {"con/FIELD.sc1", nullptr},
    {"nulled.sc1", nullptr},
};

TEST(PlatformNames, DeviceAndStreamNamesAreRefusedWhereThereAreDrivesAndNowhereElse) {
  for (const NameCase& c : NAME_CASES) {
    const char* reason = platform::reservedNameReason(c.path);
    if (!hasDrives() || c.refusedFor == nullptr) {
      EXPECT_EQ(reason, nullptr) << c.path << ": " << reason;
      continue;
    }
    ASSERT_NE(reason, nullptr) << c.path;
    EXPECT_NE(std::strstr(reason, c.refusedFor), nullptr) << c.path << ": " << reason;
    EXPECT_NE(std::strstr(reason, "cannot be the output file"), nullptr) << reason;
  }
}

TEST_F(PlatformFiles, NamesDifferingInCaseAreOneFileWhereThereAreDrives) {
  std::string upper = write("FIELD.SC1", "bytes");
  std::string lower = file("field.sc1");
  EXPECT_TRUE(platform::sameFile(upper.c_str(), upper.c_str()));
  if (hasDrives()) {
    EXPECT_TRUE(platform::sameFile(lower.c_str(), upper.c_str()));
  } else {
    // Another name, and no file of that name.
    EXPECT_FALSE(platform::sameFile(lower.c_str(), upper.c_str()));
  }
}

// An edit in place reads its input through the claim that locks it.
TEST_F(PlatformFiles, AClaimedFileIsReadThroughItsClaim) {
  std::string path = write("FIELD.sc1", "scenery");
  platform::Opened claimed = platform::openToClaim(path.c_str());
  ASSERT_TRUE(claimed.ok()) << platform::describeError(claimed.error);
  platform::Descriptor held(claimed.fd);
  char bytes[16] = {};
  int error = 0;
  EXPECT_EQ(platform::readNext(held.get(), bytes, sizeof bytes, error), 7);
  EXPECT_EQ(std::string(bytes), "scenery");
  EXPECT_EQ(platform::fileSize(held.get(), error), 7);
}

TEST_F(PlatformFiles, AClaimRefusesWhatIsMissingOrNoRegularFile) {
  platform::Opened missing = platform::openToClaim(file("missing.sc1").c_str());
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, ENOENT);
  fs::create_directory(folder_ / "folder.sc1");
  platform::Opened folder = platform::openToClaim(file("folder.sc1").c_str());
  EXPECT_FALSE(folder.ok());
  EXPECT_TRUE(folder.notRegular);
  EXPECT_EQ(folder.kind, platform::FileKind::directory);
}

TEST_F(PlatformFiles, NoFileIsClaimedOrUpdatedThroughASymbolicLink) {
  std::string target = write("FIELD.sc1", "scenery");
  std::error_code failed;
  fs::create_symlink(target, folder_ / "link.sc1", failed);
  if (failed) GTEST_SKIP() << "this system made no symbolic link here: " << failed.message();
  std::string link = file("link.sc1");
  int error = 0;
  EXPECT_EQ(platform::kindOf(link.c_str(), error), platform::FileKind::link);
  platform::Opened claimed = platform::openToClaim(link.c_str());
  EXPECT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error, ELOOP);
  platform::Opened updated = platform::openForUpdate(link.c_str());
  EXPECT_FALSE(updated.ok());
  EXPECT_EQ(updated.error, ELOOP);
  // Reading follows links everywhere.
  platform::Opened read = platform::openForReading(link.c_str());
  ASSERT_TRUE(read.ok()) << platform::describeError(read.error);
  platform::closeFile(read.fd);
}

TEST_F(PlatformFiles, ALockKeepsOtherOpensOfTheFileOffUntilItsFileCloses) {
  std::string path = write("FIELD.sc1", "scenery");
  platform::Opened first = platform::openToClaim(path.c_str());
  platform::Opened second = platform::openToClaim(path.c_str());
  ASSERT_TRUE(first.ok() && second.ok());
  platform::Descriptor other(second.fd);
  int error = 0;
  ASSERT_EQ(platform::lockExclusive(first.fd, error), platform::LockResult::locked) << platform::describeError(error);
  EXPECT_EQ(platform::lockExclusive(other.get(), error), platform::LockResult::busy);
  // A second descriptor of the locked one shares its lock: closing it lets
  // nothing go.
  int copy = platform::duplicateDescriptor(first.fd);
  ASSERT_GE(copy, 0);
  EXPECT_TRUE(platform::sameOpenFile(copy, first.fd));
  EXPECT_EQ(platform::closeFile(copy), 0);
  EXPECT_EQ(platform::lockExclusive(other.get(), error), platform::LockResult::busy);
  // The lock is on no byte of the contents: others can still read them.
  char bytes[8] = {};
  EXPECT_EQ(platform::readAt(other.get(), 0, bytes, 7, error), 7) << platform::describeError(error);
  EXPECT_EQ(platform::closeFile(first.fd), 0);
  EXPECT_EQ(platform::lockExclusive(other.get(), error), platform::LockResult::locked);
}

TEST_F(PlatformFiles, ASecondDescriptorSharesThePosition) {
  std::string path = write("FIELD.sc1", "abcdef");
  platform::Opened opened = platform::openToClaim(path.c_str());
  ASSERT_TRUE(opened.ok());
  platform::Descriptor first(opened.fd);
  platform::Descriptor second(platform::duplicateDescriptor(first.get()));
  ASSERT_GE(second.get(), 0);
  char bytes[4] = {};
  int error = 0;
  EXPECT_EQ(platform::readNext(first.get(), bytes, 3, error), 3);
  EXPECT_EQ(platform::readNext(second.get(), bytes, 3, error), 3);
  EXPECT_EQ(std::string(bytes, 3), "def");
}

TEST_F(PlatformFiles, OpenFilesAreKnownByIdentityAndTheirStateTellsAChange) {
  std::string path = write("FIELD.sc1", "scenery");
  std::string otherPath = write("OTHER.sc1", "scenery");
  platform::Opened a = platform::openToClaim(path.c_str());
  platform::Opened b = platform::openForUpdate(path.c_str());
  platform::Opened c = platform::openToClaim(otherPath.c_str());
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  platform::Descriptor first(a.fd), again(b.fd), other(c.fd);
  EXPECT_TRUE(platform::sameOpenFile(first.get(), again.get()));
  EXPECT_FALSE(platform::sameOpenFile(first.get(), other.get()));

  platform::FileState one{}, two{}, three{};
  ASSERT_EQ(platform::fileState(first.get(), one), 0);
  ASSERT_EQ(platform::fileState(again.get(), two), 0);
  ASSERT_EQ(platform::fileState(other.get(), three), 0);
  EXPECT_TRUE(one == two);
  EXPECT_EQ(one.size, 7);
  EXPECT_FALSE(one.identity[0] == three.identity[0] && one.identity[1] == three.identity[1]);

  ASSERT_EQ(platform::writeAt(again.get(), 7, "!", 1), 0);
  platform::FileState grown{};
  ASSERT_EQ(platform::fileState(first.get(), grown), 0);
  EXPECT_EQ(grown.size, 8);
  EXPECT_FALSE(grown == one);
}

TEST_F(PlatformFiles, ARemovedFileIsNoLongerNamedByItsPath) {
  std::string path = write("FIELD.sc1", "scenery");
  platform::Opened opened = platform::openToClaim(path.c_str());
  ASSERT_TRUE(opened.ok());
  platform::Descriptor held(opened.fd);
  EXPECT_TRUE(platform::namesOpenFile(path.c_str(), held.get()));
  EXPECT_FALSE(platform::namesOpenFile(file("OTHER.sc1").c_str(), held.get()));
  // Removable while held open, and then gone as far as the layer can tell.
  ASSERT_EQ(platform::removeFile(path.c_str()), 0);
  EXPECT_FALSE(platform::namesOpenFile(path.c_str(), held.get()));
}

// Wine finds a volume by the name a file was opened under, and reads none
// once the file was moved by its name; the file is still the same one.
TEST_F(PlatformFiles, AFileMovedWhileOpenIsStillKnownAsItself) {
  std::string path = write("FIELD.sc1", "scenery");
  std::string moved = file("MOVED.sc1");
  std::string otherPath = write("OTHER.sc1", "scenery");
  platform::Opened a = platform::openToClaim(path.c_str());
  platform::Opened c = platform::openToClaim(otherPath.c_str());
  ASSERT_TRUE(a.ok() && c.ok());
  platform::Descriptor held(a.fd), other(c.fd);
  platform::FileState before{}, after{};
  ASSERT_EQ(platform::fileState(held.get(), before), 0);
  ASSERT_EQ(platform::renameNoReplace(path.c_str(), moved.c_str()), 0);
  ASSERT_EQ(platform::fileState(held.get(), after), 0);
  // A move is a change of the file (its change time) but not of which file it is.
  EXPECT_TRUE(std::equal(std::begin(after.identity), std::end(after.identity), std::begin(before.identity)));
  EXPECT_TRUE(platform::namesOpenFile(moved.c_str(), held.get()));
  EXPECT_FALSE(platform::namesOpenFile(path.c_str(), held.get()));
  EXPECT_FALSE(platform::namesOpenFile(otherPath.c_str(), held.get()));
  EXPECT_FALSE(platform::sameOpenFile(held.get(), other.get()));
  platform::Opened reopened = platform::openForReading(moved.c_str());
  ASSERT_TRUE(reopened.ok());
  platform::Descriptor again(reopened.fd), copy(platform::duplicateDescriptor(held.get()));
  EXPECT_TRUE(platform::sameOpenFile(held.get(), again.get()));
  EXPECT_TRUE(platform::sameOpenFile(copy.get(), again.get()));
  EXPECT_TRUE(platform::sameFile(moved.c_str(), moved.c_str()));
}

// Moving a file aside before deleting it needs a longer name than its own,
// which a name near the system's limit cannot have: it is deleted where it is,
// while it is still open, as the program's own files are.
TEST_F(PlatformFiles, AFileWhoseNameCannotGrowIsStillRemoved) {
  std::string path = file(std::string(244, 'L'));
  platform::Opened made = platform::createExclusive(path.c_str());
  ASSERT_TRUE(made.ok()) << std::strerror(made.error);
  platform::Descriptor held(made.fd);
  // Where the system keeps the name of a deleted file until its last close
  // (Wine), it still leads to the file while it is held.
  EXPECT_EQ(platform::removeFile(path.c_str()), 0);
  int error = 0;
  EXPECT_EQ(platform::closeFile(held.release()), 0);
  EXPECT_EQ(platform::kindOf(path.c_str(), error), platform::FileKind::missing);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(PlatformFiles, AHeldFileIsReplacedOnlyByTheLockedMove) {
  std::string path = write("FIELD.sc1", "old");
  std::string made = write(".FIELD.sc1.part", "new");
  EXPECT_EQ(platform::renameNoReplace(made.c_str(), path.c_str()), EEXIST);
  platform::Opened claimed = platform::openToClaim(path.c_str());
  ASSERT_TRUE(claimed.ok());
  int error = 0;
  ASSERT_EQ(platform::lockExclusive(claimed.fd, error), platform::LockResult::locked);
  platform::Opened source = platform::openForReading(made.c_str());
  ASSERT_TRUE(source.ok());
  platform::AccessNotKept notKept;
  EXPECT_EQ(platform::copyAccess(claimed.fd, source.fd, notKept), 0);
  EXPECT_EQ(platform::closeFile(source.fd), 0);
  ASSERT_EQ(platform::replaceLockedFile(made.c_str(), path.c_str(), claimed.fd), 0);
  std::ifstream in(path, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, "new");
  EXPECT_FALSE(fs::exists(made));
}

TEST(PlatformPartialFiles, EverySlotsFileBeingMadeIsKnownAtOnce) {
  std::vector<int> slots(platform::PARTIAL_FILE_SLOTS);
  for (int& slot : slots) {
    slot = platform::addPartialFile("C:/folder/.FIELD_.sc1.part", -1);
    EXPECT_GE(slot, 0);
  }
  EXPECT_EQ(platform::addPartialFile("one too many", -1), -1);
  platform::dropPartialFile(slots[2]);
  int again = platform::addPartialFile("again", -1);
  EXPECT_EQ(again, slots[2]);
  platform::dropPartialFile(again);
  platform::dropPartialFile(-1);  // harmless: a file that had no slot
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i != 2) platform::dropPartialFile(slots[i]);
  }
}

// A name given to sh as the word commandArgument makes reaches the command
// whole, nothing in it acted on, and a leading dash behind "./".
TEST_F(PlatformFiles, ANameInACommandIsOneWordOfTheShell) {
  if (hasDrives()) GTEST_SKIP() << "PowerShell, which the Windows words are for, does not run here";
  const std::string names[] = {
      "FIELD.sc1", "a b.sc1", "it's.sc1", "$(touch x).sc1", "`touch x`", "a\\b",        "-n",     "--help",
      "!x*?~",     "a\nb",    "\xFF\xFE", "<!--;|&>",       "\"q\"",     "caf\xC3\xA9", "%=+,@:", "~"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string command = "cd '" + folder_.string() + "' && printf %s " + platform::commandArgument(name) + " > said";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream said(file("said"), std::ios::binary);
    std::string words((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    EXPECT_EQ(words, name.starts_with('-') ? "./" + name : name);
    EXPECT_FALSE(fs::exists(folder_ / "x"));
  }
}

TEST(PlatformStandardStreams, AreThereWhenTheTestRuns) {
  bool outputWasClosed = true;
  EXPECT_TRUE(platform::guardStandardDescriptors(outputWasClosed));
  EXPECT_FALSE(outputWasClosed);
}

}  // namespace
