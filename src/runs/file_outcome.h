// What the work on one file of a run told and came to, kept until its turn to
// be told comes; and the running of that work with its streams gathered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"
#include "console/console.h"
#include "edits/batch_edit.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace runs {

// What one file's work told and came to: what it told past a few KiB waits in
// temporary files, so that a file of any size costs little memory. Moved
// from the worker that made it to the thread that tells it, never shared.
struct FileOutcome {
  int status = common::STATUS_DONE;
  edits::EditTally tally;
  platform::Gathered out;
  platform::Gathered err;
  std::string prefix;                             // of the file's messages
  std::string note;                               // messages of the run's own, told after the file's
  std::unique_ptr<platform::Descriptor> toFlush;  // tally.flushFd, owned
  bool notOnDisk = false;                         // its output's flush failed
};

// What the outcome holds in memory, apart from what waits in its files.
size_t memoryOf(const FileOutcome& outcome);

// The work on one file, with a console whose streams are gathered.
using FileWork = std::function<int(console::Console& con, size_t index, edits::EditTally& tally)>;

// The streams of one worker, which gather what each of its files tells; each
// worker has its own.
struct WorkerStreams {
  platform::GatheredStream out;
  platform::GatheredStream err;
};

// Runs work on the file at path, what it tells gathered in streams.
FileOutcome runGathered(const console::Console& parent, const std::string& path, size_t index, const FileWork& work,
                        WorkerStreams& streams);

// Hands the lines of a file's gathered stream to line, each with its '\n'
// (the last one too, where it had none). False, with errno set, when the
// stream could not be read back.
bool forEachLine(const platform::Gathered& gathered, const std::function<void(std::string_view)>& line);

// The outcome's status as a run names it; done names a file that was done.
const char* statusName(const FileOutcome& outcome, const char* done = "edited");

}  // namespace runs
