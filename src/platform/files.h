// What the program asks of the file system beyond plain reads and writes. Each
// system has its own files_<system>.cpp; nothing outside this folder asks which
// system it runs on. Failures are returned as errno values (0 is success).
//
// Threads: every call here is safe from the workers of a many-file run at
// once, each on descriptors of its own (a descriptor is used by one thread at
// a time). What the layer keeps for itself is guarded where it keeps it: on
// Windows, the record of each descriptor's handle and identity, written by
// every open, close and duplicateDescriptor and read by fileState, sameOpenFile
// and namesOpenFile, under openedFilesLock; the texts that describeError gives
// for a file removeFile left aside, under leftAsideLock, each thread told its
// own. On POSIX systems the file creation mask is read once, before main, and
// never set again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The characters that end a folder's part of a path on this system.
extern const char FOLDER_SEPARATORS[];

// The longest a name within a folder may be, in the bytes this layer takes.
extern const size_t NAME_LIMIT;

// Opens the null device on any of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later can take the place of a standard stream, and
// tells whether standard output was one of them. False when one is closed and
// the null device cannot take its place.
bool guardStandardDescriptors(bool& outputWasClosed);

// What a path names, looked at without following a last symbolic link.
enum class FileKind { missing, regular, directory, fifo, socket, device, link, other };

// lstat's view of path; error gets the errno when it cannot be looked at (then
// the kind is other).
FileKind kindOf(const char* path, int& error);

// "a directory", "a FIFO", ... for the messages.
const char* kindName(FileKind kind);

// Whether two paths name the same file: the same text, or the same file once
// links are followed.
bool sameFile(const char* a, const char* b);

// An open descriptor, or -1 and the errno of the failure. notRegular is set
// (with kind) when the file opened but is not a regular file; it is then closed.
struct Opened {
  int fd = -1;
  int error = 0;
  bool notRegular = false;
  FileKind kind = FileKind::regular;
  bool ok() const { return fd >= 0; }
};

// An existing regular file (links followed), for reading only. Never blocks on
// a FIFO or a device.
Opened openForReading(const char* path);

// A new regular file for reading and writing, that no other user may open;
// EEXIST when the name is taken, by anything, a dangling link included.
Opened createExclusive(const char* path);

// An existing regular file for reading and writing, without emptying it and
// never through a symbolic link (ELOOP).
Opened openForUpdate(const char* path);

// An existing regular file to be locked and looked at (and, for an edit in
// place, read), for reading only; never through a symbolic link (ELOOP) and
// never waiting on a FIFO or a device.
Opened openToClaim(const char* path);

// Why path may never be an output name on this system (a device's reserved
// name, a stream of another file), without a full stop; nullptr when it may.
const char* reservedNameReason(const char* path);

// Whether two open descriptors are the same file.
bool sameOpenFile(int a, int b);

// What tells that a file was changed: its identity, size, the time of its
// last write and the time of its last change, which no program can set back.
// The change time moves with a name given or taken (a link, a rename, the
// removal of its last name) too, and with its permissions or attributes: a
// caller that gives the file a name of its own notes its state again just
// after.
struct FileState {
  uint64_t identity[3];  // where the system needs fewer words, the rest are 0
  int64_t size;
  int64_t modified[2];
  int64_t changed[2];
  uint64_t names;  // how many names lead to it: 0 once removed
  bool operator==(const FileState&) const = default;
};
int fileState(int fd, FileState& state);

// What of a file's access another could not be given.
struct AccessNotKept {
  bool acl = false;                     // its access control entries
  std::vector<std::string> attributes;  // the names of extended attributes
  bool empty() const { return !acl && attributes.empty(); }
};

// Gives to the access of from, a file it takes the place of: from's
// permissions, its owner and group where this process may set them, its ACL
// exactly (none where from has none, whatever the folder's default gave to),
// and its extended attributes where this process may set them. Rights that
// belong to an owner or group that cannot be kept are left out; what else
// cannot be kept goes into notKept. A call that the file system does not
// support fails nothing where to already has what it asks for. 0, or the
// errno of a failure that is not a refusal.
int copyAccess(int from, int to, AccessNotKept& notKept);

// Closes a descriptor, unchecked, on every way out unless it is handed on: for
// descriptors whose close can lose nothing, or whose failure is already told.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes what it held, unchecked, and holds fd.
  void reset(int fd);
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

enum class LockResult { locked, busy, failed };

// An exclusive advisory lock on the whole file, held until fd is closed; busy
// when another process holds one. Never waits. Where the file system locks
// only a file open for writing (NFS), fd, open for reading alone, is opened
// anew for writing too, under the same number; the errno of that open when
// this process may not write the file.
LockResult lockExclusive(int fd, int& error);

int truncateToEmpty(int fd);
int flushToDisk(int fd);
// Flushes the folder that holds path, so that a rename in it lasts.
int flushFolderOf(const char* path);
// Flushes everything written to the file system that holds path, in one go,
// where this system can; FLUSHES_FILE_SYSTEM says whether it can.
extern const bool FLUSHES_FILE_SYSTEM;
int flushFileSystemOf(const char* path);

// The file's size in bytes, or -1 with error set.
int64_t fileSize(int fd, int& error);

// Whether path still names the file open as fd (not a link to it), and the file
// has not been removed.
bool namesOpenFile(const char* path, int fd);

// Moves from onto to; EEXIST when to already names something. Where the file
// system has neither an exclusive move nor second names (FAT, exFAT), to is
// taken first by an exclusive create of an empty file, which from then
// replaces: killed in between, to holds that empty file, never part of from.
int renameNoReplace(const char* from, const char* to);

int removeFile(const char* path);

// A new folder at path, in a folder that exists. 0 or errno.
int makeFolder(const char* path);
int closeFile(int fd);

// The most files this process may hold open at once, as far as this system
// tells; work that holds files open for later keeps below it.
int openFileLimit();

// A second descriptor for the open file fd, sharing its offset and its lock;
// -1 with errno set when there is none.
int duplicateDescriptor(int fd);

// The error for a name that leads to another file than the one open: ESTALE
// where the system has it, else a value of this layer's own that describeError
// knows.
extern const int STALE_NAME;

// The system's description of an errno value. From any thread: the text holds
// at least until the same thread's next call (the C runtimes keep each
// thread's apart).
const char* describeError(int error);

// The errno to tell for a failed write through a C stream on fd, given the one
// the C library set: EPIPE for a pipe closed by its reader, also where the
// library has no value of its own for it (Windows).
int streamWriteError(int fd, int error);

// Moves fd's position back to the start of the file.
int seekToStart(int fd);

// Writes all of size bytes at position, leaving fd's own position where it was.
int writeAt(int fd, int64_t position, const void* data, size_t size);

// Gives fd, a new file made for path, the permissions that a new copy of the
// file open as from would get there: from's read, write and run rights (no
// set-id or sticky bits), less what the folder's default ACL or, without one,
// the file creation mask takes away. Where files take their folder's
// permissions, nothing.
int setCopiedFileMode(int fd, int from, const char* path);

// A second name for the file at from; EEXIST when to names something, and
// the errno of a system or file system that makes no such names (Windows
// makes none here: it replaces no file that is open under another name).
int linkFile(const char* from, const char* to);

// Whether this process may remove the file open as fd from path's folder, or
// replace it there: false only where the folder lets a file's owner alone do
// so (a sticky one) and neither the file nor the folder is this user's.
bool mayRemoveFrom(const char* path, int fd);

// Who owns the file at path, as the messages name them: a user's name, or
// their number where it has none; empty where this system does not tell.
std::string ownerOf(const char* path);

// Whether a descriptor held open on a file leaves another free to be moved
// over its name, and still reads the replaced file after that.
bool replacedFileStaysReadable();

// Copies up to size bytes from from's file offset to to's within the kernel,
// without bringing them through the process, advancing both offsets by what it
// copied, and returns that count (0 at the end of from). -1 with error 0 where
// this system or these files cannot be copied so; -1 with the errno of any other
// failure. A failed call moves neither offset.
int64_t copyInKernel(int from, int to, int64_t size, int& error);

// Makes size bytes of to, from at on, share the same bytes of from on the
// disk, at the same position, without copying them (a clone of a range);
// size may end at from's end, unaligned. 0, or the errno of a refusal (a
// file system that shares nothing, two file systems, a range it will not
// take) or of a failure: either way the caller copies instead.
int shareRange(int from, int to, int64_t at, int64_t size);

// Where fd's data lies from at on: dataStart, the first byte at or after at
// that is not in a hole, and dataEnd, where the hole after it begins (the
// end of the file at the latest). Where the system tells no holes, all is
// data: dataStart is at, dataEnd INT64_MAX. Past the last data both are the
// end of the file. Leaves fd's position where it was. 0 or errno.
int dataAround(int fd, int64_t at, int64_t& dataStart, int64_t& dataEnd);

// Sets fd's file's size: cut to it, or grown by a hole. 0 or errno.
int resizeFile(int fd, int64_t size);

// Reads up to size bytes at position, leaving fd's own position where it was:
// the count read, 0 at the end of the file, or -1 with error set.
int64_t readAt(int fd, int64_t position, void* data, size_t size, int& error);

// Reads up to size bytes at fd's position and moves it past them: the count
// read, 0 at the end of the file, or -1 with error set.
int64_t readNext(int fd, void* data, size_t size, int& error);

// Writes all of size bytes at fd's position, however the system splits them,
// and moves it past them. 0, or the errno of the failure.
int writeNext(int fd, const void* data, size_t size);

// Moves fd's position by offset bytes (0 only tells it): the new position, or
// -1 with error set.
int64_t seekBy(int fd, int64_t offset, int& error);

// Starts writing fd's bytes from at on, size of them, to the disk, without
// waiting for them, so that a flush later finds them written or on their way.
// 0, ENOTSUP where this system or this file cannot, or the errno of a failure.
int startWriteback(int fd, int64_t at, int64_t size);

// Waits until fd's bytes from at on, size of them, are on the disk, then lets
// the system's cache drop them, so that a long file being written takes the
// same memory again and again. 0, ENOTSUP as startWriteback, or errno.
int releaseWritten(int fd, int64_t at, int64_t size);

// Moves from onto to, replacing the file there, which the caller holds open as
// lockedFd under lockExclusive (or -1 when it holds nothing); lockedFd is
// closed either way. Where an open file can be replaced, the lock lasts through
// the move. Where it cannot (Windows), the file is closed just before, and
// whoever opens it in between makes the move fail with EACCES instead of
// losing their work.
int replaceLockedFile(const char* from, const char* to, int lockedFd);

// The names a NAME of the command line stands for. Where the shell leaves
// patterns to the program (Windows), the files that its * and ? match in its
// folder, in order; elsewhere, and where nothing matches, the NAME itself.
std::vector<std::string> expandNamePattern(const std::string& name);

// The names in the folder at folder (empty: the current one), without "." and
// "..", in no order: for a hint, so a folder that cannot be read, wholly or
// in part, gives those read, none at worst.
std::vector<std::string> namesInFolder(const std::string& folder);

inline Descriptor::~Descriptor() {
  if (fd_ >= 0) closeFile(fd_);
}

inline void Descriptor::reset(int fd) {
  if (fd_ >= 0) closeFile(fd_);
  fd_ = fd;
}

}  // namespace platform
