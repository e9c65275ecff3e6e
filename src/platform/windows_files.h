// What the Windows files of this folder share among themselves: how a file is
// known, and the hand-over between the break handler and the console's reads.
//
// Threads: readIdentity, handleOf and markForDeletion keep nothing and are
// safe from any thread; restoreConsoleOutput and awaitBreakHandler belong to
// the main thread and the break handler, as terminal.h says.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace platform {

// The volume's serial and the file's id on it: the 128-bit id where the volume
// gives one, else the 64-bit index (id[1] then 0).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t id[2] = {0, 0};
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file open as handle, as the system tells it now. False
// when it cannot be read.
bool readIdentity(HANDLE handle, FileIdentity& identity);

// The wide form of a narrow name (in the code page narrow names are in), or
// false with error set.
bool widen(const char* path, std::wstring& wide, int& error);

// The system's handle of the C runtime's descriptor fd; INVALID_HANDLE_VALUE
// when it has none.
HANDLE handleOf(int fd);

// The share mode of every file this layer opens. Others may read, write,
// rename and delete the files as they could elsewhere: the lock, not the share
// mode, keeps a second session off the copy, and the delete share lets a copy
// still open be removed or renamed.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path (widened) with the share mode below; INVALID_HANDLE_VALUE with
// error set on failure.
HANDLE openPath(const char* path, DWORD access, DWORD disposition, DWORD flags, int& error);

// For looking at a name: no data access, folders too, and a link as itself.
constexpr DWORD LOOK_FLAGS = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// What an open handle is. A symbolic link or junction is a link only where the
// handle was opened as the link itself; plainReparse is set for other reparse
// points (cloud and deduplicated files), which hold data and are regular files.
FileKind kindOfHandle(HANDLE handle, int& error, bool* plainReparse = nullptr);

// An OVERLAPPED that asks for position, for a read, write or lock there.
OVERLAPPED overlappedAt(int64_t position);

// Marks the file open as handle (with DELETE access) to be deleted once its
// last handle closes. 0 or the errno of the failure.
int markForDeletion(HANDLE handle);

// Puts the console's output back as it was before escape sequences were
// switched on; harmless when they were not.
void restoreConsoleOutput();

// Called when a key read returned empty, as a break makes it do just before
// its handler starts on a thread of its own. Once the handler has started, or
// when it starts within a moment, never returns: the handler ends the program.
// Returns when no handler came (a break that this program ignores).
void awaitBreakHandler();

}  // namespace platform
