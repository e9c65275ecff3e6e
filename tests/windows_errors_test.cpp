// How Win32 error codes become errno values, links made the Windows way,
// removals and the break handler as Windows has them, and the file layer's
// record of its descriptors on many threads; built only for Windows, whose
// file layer alone has them.
#include "platform/windows_errors.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

TEST(WindowsErrors, FileErrorsBecomeTheErrnoValuesOfOtherSystems) {
  EXPECT_EQ(platform::errnoFromWin32(ERROR_FILE_NOT_FOUND), ENOENT);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_PATH_NOT_FOUND), ENOENT);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_ACCESS_DENIED), EACCES);
  // Another program's share mode refuses as permissions would.
  EXPECT_EQ(platform::errnoFromWin32(ERROR_SHARING_VIOLATION), EACCES);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_DISK_FULL), ENOSPC);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_HANDLE_DISK_FULL), ENOSPC);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_FILE_EXISTS), EEXIST);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_CANT_RESOLVE_FILENAME), ELOOP);
  // Device faults are input and output errors, not refusals.
  EXPECT_EQ(platform::errnoFromWin32(ERROR_CRC), EIO);
}

TEST(WindowsErrors, UnknownCodesAreInvalidArguments) { EXPECT_EQ(platform::errnoFromWin32(0xFFFFu), EINVAL); }

TEST(WindowsErrors, TheLastErrorOfTheThreadIsMapped) {
  SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(platform::lastErrno(), ENOSPC);
}

}  // namespace

// Symbolic links made the Windows way, which the C++ library here cannot make.
namespace {

TEST(WindowsLinks, NoFileIsClaimedOrUpdatedThroughASymbolicLink) {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  ASSERT_GT(length, 0u);
  std::wstring base = std::wstring(folder) + L"sc1resize-link-" + std::to_wstring(GetCurrentProcessId());
  std::wstring target = base + L"-FIELD.sc1", link = base + L"-link.sc1";
  HANDLE made = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(made));
  DeleteFileW(link.c_str());
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    DWORD code = GetLastError();
    DeleteFileW(target.c_str());
    GTEST_SKIP() << "this system made no symbolic link here (error " << code << ")";
  }
  DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    DeleteFileW(link.c_str());
    DeleteFileW(target.c_str());
    GTEST_SKIP() << "the system said it made the symbolic link but none is there (as Wine 8 does)";
  }
  std::string narrowLink(link.begin(), link.end());  // the temporary folder's name is ASCII here
  int error = 0;
  EXPECT_EQ(platform::kindOf(narrowLink.c_str(), error), platform::FileKind::link);
  platform::Opened claimed = platform::openToClaim(narrowLink.c_str());
  EXPECT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error, ELOOP);
  platform::Opened updated = platform::openForUpdate(narrowLink.c_str());
  EXPECT_FALSE(updated.ok());
  EXPECT_EQ(updated.error, ELOOP);
  DeleteFileW(link.c_str());
  DeleteFileW(target.c_str());
}

}  // namespace

// Removals and the break handler on real files, the Windows way.
namespace {

namespace fs = std::filesystem;

class WindowsRemovals : public ::testing::Test {
 protected:
  // A death test's process runs the test again from the start: it finds the
  // folder by the name its parent left it.
  void SetUp() override {
    char inherited[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(FOLDER_VARIABLE, inherited, sizeof inherited);
    if (length > 0 && length < sizeof inherited) {
      folder_ = inherited;
    } else {
      folder_ = fs::temp_directory_path() / ("sc1resize-removals-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             std::to_string(GetTickCount64()));
      SetEnvironmentVariableA(FOLDER_VARIABLE, folder_.string().c_str());
    }
    fs::create_directories(folder_);
  }
  void TearDown() override {
    SetEnvironmentVariableA(FOLDER_VARIABLE, nullptr);
    for (const auto& entry : fs::directory_iterator(folder_)) SetFileAttributesW(entry.path().c_str(), 0);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string write(const std::string& name, const std::string& bytes = "scenery") const {
    std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  static constexpr char FOLDER_VARIABLE[] = "SC1RESIZE_REMOVALS_FOLDER";
  fs::path folder_;
};

// A read-only file cannot be deleted here: the removal says so, and the file
// is under its own name again, not set aside.
TEST_F(WindowsRemovals, AFileThatCannotBeDeletedIsBackUnderItsOwnName) {
  std::string path = write("FIELD_.sc1");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  int error = platform::removeFile(path.c_str());
  if (error == 0) GTEST_SKIP() << "this system deletes a read-only file";
  EXPECT_EQ(error, EACCES) << platform::describeError(error);
  EXPECT_EQ(names(), std::vector<std::string>{"FIELD_.sc1"});
}

// The handler, run by a break, removes the file this run is making, and
// leaves a file that another run made under the same name meanwhile.
TEST_F(WindowsRemovals, ABreakRemovesOnlyTheFilesThisRunMade) {
  std::string made = write(".FIELD_.sc1.part", "this run's");
  std::string taken = write(".OTHER_.sc1.part", "this run's");
  EXPECT_EXIT(
      {
        platform::installBreakHandlers();
        if (platform::addPartialFile(made.c_str(), -1) < 0 || platform::addPartialFile(taken.c_str(), -1) < 0) _exit(2);
        // Taken away, and another file made under its name.
        if (platform::renameNoReplace(taken.c_str(), (taken + ".moved").c_str()) != 0) _exit(3);
        std::ofstream(taken, std::ios::binary) << "another run's";
        // A console of its own, so that the break reaches this process alone.
        FreeConsole();
        if (!AllocConsole() || !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) _exit(4);
        Sleep(20000);
        _exit(5);
      },
      ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
  EXPECT_EQ(names(), (std::vector<std::string>{".OTHER_.sc1.part", ".OTHER_.sc1.part.moved"}));
  std::ifstream in(taken, std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, "another run's");
}

}  // namespace

// The file layer's record of its descriptors, which stands in for the volume
// that Wine no longer tells through a handle whose file was renamed by its
// path, written and read by many threads at once while another thread's
// descriptors make it grow.
namespace {

TEST(WindowsFiles, DescriptorsOnManyThreadsAtOnceKeepWhatTheyAre) {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sc1resize-threads-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  std::string held = (folder / "held.sc1").string();
  std::ofstream(held) << "held";
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 150;
  constexpr int HELD = 1500;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Ever more descriptors, each one a record further on.
  threads.emplace_back([&] {
    std::vector<int> open;
    for (int i = 0; i < HELD; ++i) {
      platform::Opened opened = platform::openForReading(held.c_str());
      if (!opened.ok()) break;
      open.push_back(opened.fd);
    }
    for (int fd : open) platform::closeFile(fd);
  });
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        std::string name = (folder / ("F" + std::to_string(t) + "-" + std::to_string(round))).string();
        std::string made = name + ".part", named = name + ".sc1";
        platform::Opened opened = platform::createExclusive(made.c_str());
        if (!opened.ok()) {
          ++wrong;
          continue;
        }
        int copy = platform::duplicateDescriptor(opened.fd);
        platform::FileState before{}, after{}, copied{};
        bool good = copy >= 0 && platform::writeNext(opened.fd, "scenery", 7) == 0 &&
                    platform::fileState(opened.fd, before) == 0 &&
                    platform::renameNoReplace(made.c_str(), named.c_str()) == 0 &&
                    platform::fileState(opened.fd, after) == 0 && platform::fileState(copy, copied) == 0 &&
                    platform::namesOpenFile(named.c_str(), opened.fd) && platform::namesOpenFile(named.c_str(), copy);
        // A move sets the change time: which file it is, and its size, stay.
        auto same = [&](const platform::FileState& state) {
          return std::equal(std::begin(state.identity), std::end(state.identity), std::begin(before.identity)) &&
                 state.size == before.size;
        };
        if (!good || !same(after) || !same(copied)) ++wrong;
        if (copy >= 0) platform::closeFile(copy);
        platform::closeFile(opened.fd);
        platform::removeFile(named.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
