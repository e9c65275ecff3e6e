// One file being made under one name, for the dialogue and the command line
// alike: the name is claimed, the new contents are made in a file of their own
// beside it, and only a whole file is moved onto the name. Nothing is ever
// written into a file that was at the name before, so neither the input nor an
// older output can be emptied or half-written through it. The order in which
// an edit's files go through these steps is output/transaction.h's.
#pragma once

#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/signals.h"

namespace output {

// Added to the hidden name of a file being made: ".FIELD_.sc1.part".
constexpr char PARTIAL_SUFFIX[] = ".part";

// How often a step is tried again when the name changed under it, before the
// run gives up on a name that keeps changing.
constexpr int MAX_TRIES = 16;

// The one way this folder keeps a moment whole: step runs with the signals
// that end the program waiting until it returns, so that no file is half
// made and recorded, or half moved and handed over. Nests.
template <class Step>
auto unsplit(Step&& step) {
  platform::EndingSignalsBlocked blocked;
  return std::forward<Step>(step)();
}

// Whether the file at a name may be the input itself: only where the edit
// replaces its input.
enum class InputAtName { refused, allowed };

// When a published file reaches the disk.
enum class Flush {
  none,      // not by this run (the dialogue flushes its copy at its finish: confirm)
  now,       // the file before its move, its folder after it
  byCaller,  // the caller flushes once for many edits, before it tells any written
};

// What a name leads to before it is claimed.
struct Look {
  platform::FileKind kind;  // missing, regular, link, or what else it is
  int error;                // why it could not be looked at (kind is then other)
};
Look lookAt(const std::string& path);

// The hidden name beside path under which a file for path is made, or another
// file that belongs to it is kept (with suffix after the name). Where that
// would be longer than a name may be, a shorter one, the same for every run.
std::string hiddenName(const std::string& path, const std::string& suffix);

enum class ClaimOutcome {
  claimed,       // nothing at the name, or the file there locked
  busy,          // another session of this program holds the file there
  isInput,       // the file there is the input itself
  unusable,      // a link, a device name, or not a regular file (see reason)
  keptChanging,  // another file was at the name each time it was looked at
  failed,        // the file there could not be opened or locked (see error)
};

enum class MakeOutcome {
  made,
  busy,         // another session is making a file for the same name
  leftByOther,  // a hidden file of that name is left, and this run may not remove it
  keptChanging,
  notRemoved,  // a hidden file of that name is left, and its removal failed (see error)
  failed,      // see error
};

// An output being made under one name. Every file it makes is removed on every
// way out, a signal that ends the program included, until it is published; a
// file that was at the name is kept open and locked from the claim until it
// has been replaced.
class Output {
 public:
  explicit Output(std::string path);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& path() const { return path_; }

  // Claims the name against the input open as inputFd: the file at the name, if
  // any, is opened without following links, locked without waiting, and checked
  // to be a regular file that is still at the name and is not the input (unless
  // allowed, for replacing the input itself). A claim taken before is let go.
  ClaimOutcome claim(int inputFd, InputAtName input = InputAtName::refused);
  // Whether the claim holds a file that publishing replaces.
  bool replaces() const { return locked_ >= 0; }
  // The locked file's descriptor, open for writing where it may be written;
  // -1 when the name was free.
  int locked() const { return locked_; }
  // After claim: what made the name unusable, or the errno of a failure.
  platform::FileKind unusableKind() const { return unusableKind_; }
  int error() const { return error_; }
  // After unusable: why, without a full stop.
  std::string unusableText() const;

  // Makes the new file beside the name, under partialPath(), created
  // exclusively, for its owner alone, and locked. On failed, error() says why.
  MakeOutcome make();
  std::string partialPath() const;
  int fd() const { return fd_; }

  // Makes, in place of a new file, a second name for the file at existing,
  // which is open as fd and locked there, under partialPath(): it is then that
  // file, bytes, permissions, lock and all. failed (with error()) where no
  // such name can be made, or existing no longer leads to fd's file.
  MakeOutcome makeLink(const std::string& existing, int fd);

  // Gives the made file its final permissions: the access of the file it
  // replaces (see platform::copyAccess), or the permissions of a new copy of
  // the file open as like. 0 or errno.
  int takePermissions(int like);
  // The made file gets the access of the file open as like, whatever it
  // replaces (a kept original is its input's). 0 or errno.
  int takePermissionsOf(int like);
  // After the last of these: what of that access could not be kept.
  const platform::AccessNotKept& notKept() const { return notKept_; }
  // That as a warning naming the file; empty when all was kept.
  std::string notKeptText() const;

  // Flushes the made file to the disk, once nothing more is written to it, so
  // that publish need not. 0 or errno.
  int flush();

  enum class Published { done, appeared, changed, failed };
  // Moves the made file onto the name: where the name was free, only if it still
  // is (appeared when not); else over the locked file, only while that is still
  // the file at the name (changed when not). With Flush::now, the file reaches
  // the disk before the move and the folder after it; otherwise neither. On
  // failed, error() says why. From the move on the file is no longer removed
  // by a signal.
  Published publish(Flush flush);
  bool published() const { return published_; }

  // After publish: flushes the file and its folder to the disk and checks that
  // the name still leads to it. 0, platform::STALE_NAME when the name leads
  // elsewhere, or errno.
  int confirm();

  // After publish: removes the file from its name. 0 once the name no longer
  // leads to it; platform::STALE_NAME when the name already led to another
  // file, which is left alone; else why it is still there.
  int removePublished();

  // Lets go of everything without removing the published file. 0, or the
  // errno of a failed close of the made file.
  int close();

 private:
  void dropLocked();
  int dropMade();
  void startMaking();
  // Tries attempt(tempPath, made) until it makes the file (made, as fd) or
  // gives an outcome; nullopt tries again.
  template <class Attempt>
  MakeOutcome makeBeside(Attempt attempt);

  std::string path_;
  int locked_ = -1;
  int fd_ = -1;
  std::string tempPath_;
  int partialSlot_ = -1;
  bool published_ = false;
  bool flushed_ = false;  // by flush(), after which the caller writes nothing more
  platform::FileKind unusableKind_ = platform::FileKind::regular;
  const char* reservedReason_ = nullptr;
  int error_ = 0;
  platform::AccessNotKept notKept_;
};

}  // namespace output
