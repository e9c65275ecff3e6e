// The one sequence of an edit's files, for every form: the names are claimed,
// the new files are made beside them for their owner alone, filled from one
// version of the input and checked against it, given their final permissions,
// and only then published, the kept original first and the edit last. A run
// that ends otherwise than done leaves every file that was there as it was;
// the front ends only say what changes and tell what happened.
//
//   claim ─> note version ─> (the caller checks its edit against that version)
//     ─> make ─> copy ─> flush ─> check input ─> permissions
//     ─> publish kept original ─> publish edit ─> done ─> (the dialogue: confirm)
//              │                      │
//              └──── put back <───────┘   a failure once a move is made
//
// A refusal or failure before the first move leaves nothing: each file made is
// removed by its Output. Step names each of these states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/output.h"
#include "platform/files.h"
#include "scenery/file_io.h"

namespace output {

// Beside a kept original that a new one replaces, the older one stays under
// this hidden name until the edit is in place.
constexpr char PREVIOUS_SUFFIX[] = ".previous";

struct EditFiles {
  std::string input;         // the file read
  std::string output;        // where the edit is published; the input's own name in place
  std::string keptOriginal;  // in place only: where the original is kept, or empty
  bool inPlace = false;
  bool replaceExisting = false;  // an existing output (or kept original) may be replaced
  std::string folderToMake;      // made, when missing, just before the first file is made
  // On the disk before it is called done; a name that is taken meanwhile is
  // claimed again. Without it (the dialogue) such a name ends the commit as
  // appeared, for the questions to decide it.
  bool durable = true;
  // With durable, a new output (never in place, never over another file) is
  // published without waiting for its bytes to reach the disk: the caller
  // flushes each, side by side with other edits', before it tells it written
  // (Flush::byCaller; Transaction::flushOf decides it for each file).
  bool flushLater = false;
  // Nothing is changed: what a run that stopped between its steps left is
  // told, and left for a run that is not a dry run to undo.
  bool dryRun = false;
};

enum class Outcome {
  done,
  // Refusals: nothing was written.
  busy,               // path is being edited in another session
  isInput,            // path would replace the input
  unusable,           // text says why
  exists,             // path exists and may not be replaced
  leftByOther,        // path, a hidden file of this program's, is another user's
  leftFromEarlier,    // path holds an older kept original from a run that ended early (text: beside what)
  appeared,           // a file took the free name path (only without durable)
  replacedMeanwhile,  // path was replaced by another file during the run
  // Failures.
  inputChanged,  // the input is not the version that was read
  readFailed,
  writeFailed,
  createFailed,  // no new file could be made beside path
  claimFailed,   // the file at path could not be opened, locked, or (a hidden one left) removed
  publishFailed,
  keptChanging,  // what path leads to kept changing while it was looked at
};

struct Result {
  Outcome outcome = Outcome::done;
  std::string path;  // the file the outcome is about
  int error = 0;     // for failures: the system's errno, or 0
  std::string text;  // for unusable, why; for leftByOther, the owner; for leftFromEarlier, the rest of the story
  // After a failure: the names at which this run's files are in place, whole;
  // whether any was published, even if put back since; and where an older
  // kept original stays that could not be put back under its name.
  std::vector<std::string> inPlace;
  bool publishedAny = false;
  std::string previousAt;
  // After done: for each file published whose access could not all be kept
  // from the file it replaced, a warning that says what.
  std::vector<std::string> notKept;
  bool ok() const { return outcome == Outcome::done; }
};

// Whether nothing was written for an outcome: a refusal, not a failure.
bool isRefusal(const Result& result);
// What happened, as a front end tells it, without a full stop; for failures
// the caller adds the system's description of error.
std::string describe(const Result& result);
// After a failure: a line for each file of the run that is in place.
std::vector<std::string> whatIsInPlace(const Result& result);

// Where a transaction is: the last step it went through.
enum class Step {
  opened,          // nothing claimed yet
  claimed,         // the names are claimed, the kept original's recovered
  versionNoted,    // the version of the input the edit is worked out on
  made,            // the new files are made beside their names (a folder first, where needed)
  copied,          // filled from the noted version and checked to be it; the kept original made too
  flushed,         // on the disk, each as flushOf says (Flush)
  inputChecked,    // the input is still the version copied
  permissionsSet,  // the edit has its final permissions
  keptPublished,   // the kept original is at its name
  published,       // the edit is at its name: done
  putBack,         // a failure after a move: what was moved is back where it can be
};

// How publishing meets a file that took a free name meanwhile.
enum class OnAppeared {
  refuse,                     // told as appeared
  claimAgain,                 // claimed as the first one was, and the move tried again
  claimAgainWithPermissions,  // so, and the permissions taken from what is there now
};

class Transaction {
 public:
  explicit Transaction(EditFiles files);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const EditFiles& files() const { return files_; }

  // Opens the input to read; the front end tells a failure.
  platform::Opened openInput();
  // Claims the output's name and the kept original's. Nothing is made; but
  // where a run that stopped between its steps left the kept original's names
  // in a state that its own last steps would have undone, this one, holding
  // the input's lock, undoes them (see recoverKept), and recovered() says
  // what it found and did.
  Result claim();
  const std::vector<std::string>& recovered() const { return recovered_; }
  // Points the edit at another output name (the dialogue's questions), letting
  // go of the claim made.
  void retarget(std::string output, bool replaceExisting);
  // What the edit reads the input through: in place, the very file claimed.
  int inputFd() const;
  // Notes the version of the input that the edit is worked out on; taken
  // before the input is first read.
  Result noteVersion();

  // Makes the new files, copies the noted version of the input into them, the
  // output's with patches written over it in passing (see copyPatched),
  // checks that the input is still that version, and publishes. In place, the
  // kept original is the input itself under a second name where the file
  // system makes such names, and a copy where not.
  Result commit(scenery::PatchSource& patches, size_t places);
  // commit without a change: a plain copy.
  Result commitCopy();
  // The folder that commit made, or empty.
  const std::string& madeFolder() const { return madeFolder_; }

  // After a done commit: the published output.
  Output& output() { return *output_; }

  // After a done commit that published its output without flushing it
  // (flushLater): a second descriptor of it, open from before its bytes were
  // written, so that a flush through it tells of a write of them that failed
  // even once another flush has taken that news. The caller flushes it before
  // telling the output written, then closes it. -1 when nothing is left to
  // flush, or when no descriptor is left for it: the output is then flushed
  // here, error set to the flush's errno or 0.
  int handFlushLater(int& error);
  Step step() const { return step_; }

 private:
  Result claimOne(Output& out, InputAtName input);
  Result recoverKept(bool& leftForLater);
  Result noteOwnLink();
  Result makeOne(Output& out);
  Result copyInto(Output& out, scenery::PatchSource& patches, size_t places);
  Result makeKept();
  Result publishKept();
  Result publishOutput();
  Result publishOne(Output& out, OnAppeared onAppeared, InputAtName input);
  Result publishAll();
  void putBack();
  Result failure(Outcome outcome, const std::string& path, int error) const;
  Result leftByOther(const std::string& path) const;
  Result withState(Result result) const;
  // The one decision of when out reaches the disk.
  Flush flushOf(const Output& out) const;
  InputAtName inputAtOutput() const { return files_.inPlace ? InputAtName::allowed : InputAtName::refused; }

  // How an older kept original was kept while the new one takes its name.
  enum class SetAside { none, linked, moved };
  // What the moves made so far leave, and so what a failure puts back and
  // tells: the names at which this run's files are in place, whether any was
  // published, how an older kept original was set aside, and where one stays
  // that could not be put back.
  struct Moves {
    std::vector<std::string> inPlace;
    bool any = false;
    SetAside setAside = SetAside::none;
    std::string previousAt;
  };

  EditFiles files_;
  platform::Descriptor input_{-1};
  platform::FileState version_{};
  std::unique_ptr<Output> output_;
  std::unique_ptr<Output> kept_;
  std::string madeFolder_;
  Moves moves_;
  Step step_ = Step::opened;
  std::vector<std::string> recovered_;
  bool flushLeft_ = false;  // the output is published without its flush, for handFlushLater
};

}  // namespace output
