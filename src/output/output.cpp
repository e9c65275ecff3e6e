#include "output/output.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "output/naming.h"

namespace output {

Look lookAt(const std::string& path) {
  int error = 0;
  platform::FileKind kind = platform::kindOf(path.c_str(), error);
  return Look{kind, error};
}

Output::Output(std::string path) : path_(std::move(path)) {}

Output::~Output() {
  dropMade();
  dropLocked();
}

void Output::dropLocked() {
  if (locked_ >= 0) platform::closeFile(locked_);
  locked_ = -1;
}

// An unpublished file is removed, while it is still locked and only if its name
// still leads to it; a published one is only closed.
int Output::dropMade() {
  if (fd_ >= 0 && !published_ && platform::namesOpenFile(tempPath_.c_str(), fd_)) {
    platform::removeFile(tempPath_.c_str());
  }
  int error = fd_ >= 0 ? platform::closeFile(fd_) : 0;
  fd_ = -1;
  tempPath_.clear();
  platform::dropPartialFile(partialSlot_);
  partialSlot_ = -1;
  return error;
}

int Output::close() {
  int error = dropMade();
  dropLocked();
  return error;
}

std::string Output::unusableText() const {
  if (reservedReason_ != nullptr) return path_ + " " + reservedReason_;
  return unusableOutputReason(path_, unusableKind_);
}

ClaimOutcome Output::claim(int inputFd, InputAtName input) {
  dropLocked();
  error_ = 0;
  reservedReason_ = platform::reservedNameReason(path_.c_str());
  if (reservedReason_ != nullptr) return ClaimOutcome::unusable;
  for (int tries = 0; tries < MAX_TRIES; ++tries) {
    platform::Opened opened = platform::openToClaim(path_.c_str());
    if (!opened.ok()) {
      if (opened.error == ENOENT) return ClaimOutcome::claimed;  // free: publishing will not replace
      if (opened.error == ELOOP || opened.notRegular) {
        unusableKind_ = opened.error == ELOOP ? platform::FileKind::link : opened.kind;
        return ClaimOutcome::unusable;
      }
      error_ = opened.error;
      return ClaimOutcome::failed;
    }
    platform::Descriptor file(opened.fd);
    int error = 0;
    platform::LockResult lock = platform::lockExclusive(file.get(), error);
    if (lock == platform::LockResult::busy) return ClaimOutcome::busy;
    if (lock == platform::LockResult::failed) {
      error_ = error;
      return ClaimOutcome::failed;
    }
    // Replaced or removed between the open and the lock: claim what is there now.
    if (!platform::namesOpenFile(path_.c_str(), file.get())) continue;
    if (input == InputAtName::refused && inputFd >= 0 && platform::sameOpenFile(file.get(), inputFd))
      return ClaimOutcome::isInput;
    locked_ = file.release();
    return ClaimOutcome::claimed;
  }
  return ClaimOutcome::keptChanging;
}

namespace {

// FNV-1a: a short, fixed stand-in for a name too long to repeat.
uint64_t nameHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

// Hidden, and not ending in ".sc1", so that no listing of scenery files picks
// it up.
std::string hiddenName(const std::string& path, const std::string& suffix) {
  size_t slash = path.find_last_of(platform::FOLDER_SEPARATORS);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string base = path.substr(start);
  if (1 + base.size() + suffix.size() <= platform::NAME_LIMIT) return path.substr(0, start) + "." + base + suffix;
  char hash[18];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(nameHash(base)));
  size_t keep = platform::NAME_LIMIT - 1 - (sizeof hash - 1) - suffix.size();
  // Cut between characters, not inside one.
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return path.substr(0, start) + "." + base.substr(0, keep) + hash + suffix;
}

std::string Output::partialPath() const { return hiddenName(path_, PARTIAL_SUFFIX); }

namespace {

// Takes away a file being made under path that no session holds any more:
// only the holder of its lock removes it, and only while the name leads to it.
// 0 once it is gone, EBUSY while a session holds it, EEXIST when it is no file
// this program makes, EACCES when this run may not open it, or errno.
int removeIfLeft(const std::string& path) {
  platform::Opened left = platform::openToClaim(path.c_str());
  if (!left.ok()) {
    if (left.error == ENOENT) return 0;
    return left.error == EACCES || left.error == EPERM ? EACCES : EEXIST;
  }
  platform::Descriptor stale(left.fd);
  int error = 0;
  platform::LockResult lock = platform::lockExclusive(stale.get(), error);
  if (lock == platform::LockResult::busy) return EBUSY;
  if (lock == platform::LockResult::failed) return error;
  if (!platform::namesOpenFile(path.c_str(), stale.get())) return 0;
  int removed = platform::removeFile(path.c_str());
  // A folder whose files only their owners may remove (a sticky one).
  return removed == EPERM || removed == EACCES ? EACCES : removed;
}

}  // namespace

namespace {

// A name for a file being made was found taken: done (nullopt) once a file
// that a killed run left there is gone, else why it stays.
std::optional<MakeOutcome> clearLeftFile(const std::string& path, int& error) {
  int left = removeIfLeft(path);
  if (left == 0) return std::nullopt;
  if (left == EBUSY) return MakeOutcome::busy;
  if (left == EACCES) return MakeOutcome::leftByOther;
  error = left;
  return MakeOutcome::failed;
}

}  // namespace

void Output::startMaking() {
  dropMade();
  published_ = false;
  flushed_ = false;
  error_ = 0;
}

// Each try is unsplit from its first change of the disk to the record of the
// file it made, so that no signal leaves a file that it does not know of.
template <class Attempt>
MakeOutcome Output::makeBeside(Attempt attempt) {
  std::string tempPath = partialPath();
  for (int tries = 0; tries < MAX_TRIES; ++tries) {
    std::optional<MakeOutcome> outcome = unsplit([&]() -> std::optional<MakeOutcome> {
      int made = -1;
      std::optional<MakeOutcome> tried = attempt(tempPath, made);
      if (tried == MakeOutcome::made) {
        fd_ = made;
        tempPath_ = tempPath;
        partialSlot_ = platform::addPartialFile(tempPath_.c_str(), fd_);
      }
      return tried;
    });
    if (outcome) return *outcome;
  }
  return MakeOutcome::keptChanging;
}

// The file being made doubles as a lock on the name: one made by a session that
// still runs is locked, and one that a killed session left is taken away. A
// file is ours once it is locked and its name still leads to it: between its
// creation and its lock another session may have taken it for one left behind.
MakeOutcome Output::make() {
  startMaking();
  return makeBeside([this](const std::string& tempPath, int& made) -> std::optional<MakeOutcome> {
    platform::Opened created = platform::createExclusive(tempPath.c_str());
    if (!created.ok()) {
      if (created.error != EEXIST) {
        error_ = created.error != 0 ? created.error : EEXIST;
        return MakeOutcome::failed;
      }
      if (std::optional<MakeOutcome> stays = clearLeftFile(tempPath, error_)) return *stays;
      return std::nullopt;
    }
    platform::Descriptor file(created.fd);
    int error = 0;
    platform::LockResult lock = platform::lockExclusive(file.get(), error);
    if (lock == platform::LockResult::busy) return std::nullopt;  // taken away meanwhile: try again
    if (lock == platform::LockResult::failed) {
      if (platform::namesOpenFile(tempPath.c_str(), file.get())) platform::removeFile(tempPath.c_str());
      error_ = error;
      return MakeOutcome::failed;
    }
    if (!platform::namesOpenFile(tempPath.c_str(), file.get())) return std::nullopt;
    made = file.release();
    return MakeOutcome::made;
  });
}

// A second name is the file's, and belongs to its owner: in a folder where
// only the owner may remove a file, one for another user's file would be
// left where this run could not take it away. Then no such name.
MakeOutcome Output::makeLink(const std::string& existing, int fd) {
  startMaking();
  if (!platform::mayRemoveFrom(partialPath().c_str(), fd)) {
    error_ = EPERM;
    return MakeOutcome::failed;
  }
  return makeBeside([&](const std::string& tempPath, int& made) -> std::optional<MakeOutcome> {
    int linked = platform::linkFile(existing.c_str(), tempPath.c_str());
    if (linked == EEXIST) {
      // A second name that a run killed meanwhile gave this very file is
      // under this run's own lock.
      if (platform::namesOpenFile(tempPath.c_str(), fd)) {
        if (int removed = platform::removeFile(tempPath.c_str()); removed != 0 && removed != ENOENT) {
          if (removed == EPERM || removed == EACCES) return MakeOutcome::leftByOther;
          error_ = removed;
          return MakeOutcome::notRemoved;
        }
      } else if (std::optional<MakeOutcome> stays = clearLeftFile(tempPath, error_)) {
        return *stays;
      }
      return std::nullopt;
    }
    if (linked != 0) {
      error_ = linked;
      return MakeOutcome::failed;
    }
    // Its name may have been given to another file since it was opened.
    if (!platform::namesOpenFile(tempPath.c_str(), fd)) {
      platform::removeFile(tempPath.c_str());
      error_ = platform::STALE_NAME;
      return MakeOutcome::failed;
    }
    made = platform::duplicateDescriptor(fd);
    if (made < 0) {
      error_ = errno;
      platform::removeFile(tempPath.c_str());
      return MakeOutcome::failed;
    }
    return MakeOutcome::made;
  });
}

// A replaced file's access is read from it and given to the new one before
// it takes the name: whatever the folder gave the new file at its creation
// never adds to it.
int Output::takePermissions(int like) {
  if (locked_ >= 0) return platform::copyAccess(locked_, fd_, notKept_);
  notKept_ = platform::AccessNotKept{};
  return platform::setCopiedFileMode(fd_, like, path_.c_str());
}

int Output::takePermissionsOf(int like) { return platform::copyAccess(like, fd_, notKept_); }

std::string Output::notKeptText() const {
  if (notKept_.empty()) return {};
  std::string what = notKept_.acl ? "its ACL" : "";
  if (!notKept_.attributes.empty()) {
    what += what.empty() ? "its extended attributes " : " and its extended attributes ";
    for (size_t i = 0; i < notKept_.attributes.size(); ++i) what += (i == 0 ? "" : ", ") + notKept_.attributes[i];
  }
  return path_ + ": " + what + " could not be kept from the file it replaces";
}

int Output::flush() {
  int error = platform::flushToDisk(fd_);
  flushed_ = error == 0;
  return error;
}

Output::Published Output::publish(Flush flush) {
  error_ = 0;
  if (flush == Flush::now && !flushed_) {
    if (int error = this->flush()) {
      error_ = error;
      return Published::failed;
    }
  }
  // The file leaves the signal handler's care in the same moment as it takes
  // the name, so that no handler removes what now is another's name.
  std::optional<Published> moved = unsplit([this]() -> std::optional<Published> {
    int failed = 0;
    if (locked_ >= 0) {
      // Only the file that was claimed may be replaced.
      if (!platform::namesOpenFile(path_.c_str(), locked_)) return Published::changed;
      failed = platform::replaceLockedFile(tempPath_.c_str(), path_.c_str(), locked_);
      locked_ = -1;  // closed by the move, either way
    } else {
      failed = platform::renameNoReplace(tempPath_.c_str(), path_.c_str());
      if (failed == EEXIST) return Published::appeared;
    }
    if (failed != 0) {
      error_ = failed;
      return Published::failed;
    }
    published_ = true;
    platform::dropPartialFile(partialSlot_);
    partialSlot_ = -1;
    return std::nullopt;
  });
  if (moved) return *moved;
  if (flush == Flush::now) {
    if (int error = platform::flushFolderOf(path_.c_str())) {
      error_ = error;
      return Published::failed;
    }
  }
  if (!platform::namesOpenFile(path_.c_str(), fd_)) return Published::changed;
  return Published::done;
}

int Output::confirm() {
  if (int error = platform::flushToDisk(fd_)) return error;
  if (int error = platform::flushFolderOf(path_.c_str())) return error;
  return platform::namesOpenFile(path_.c_str(), fd_) ? 0 : platform::STALE_NAME;
}

int Output::removePublished() {
  // Another file at the name is not ours to remove.
  if (!platform::namesOpenFile(path_.c_str(), fd_)) return platform::STALE_NAME;
  if (int error = platform::removeFile(path_.c_str())) return error;
  return platform::namesOpenFile(path_.c_str(), fd_) ? EEXIST : 0;
}

}  // namespace output
