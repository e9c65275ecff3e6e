#include "output/transaction.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <utility>

#include "output/filling.h"
#include "scenery/file_io.h"

namespace output {

bool isRefusal(const Result& result) {
  switch (result.outcome) {
    case Outcome::busy:
    case Outcome::isInput:
    case Outcome::unusable:
    case Outcome::exists:
    case Outcome::leftByOther:
    case Outcome::leftFromEarlier:
    case Outcome::appeared:
    case Outcome::replacedMeanwhile:
      return !result.publishedAny;
    default:
      return false;
  }
}

std::string describe(const Result& result) {
  const std::string& path = result.path;
  switch (result.outcome) {
    case Outcome::done:
      return path + " written";
    case Outcome::busy:
      return path + " is being edited in another session";
    case Outcome::isInput:
      return "the output file " + path + " would replace the input file";
    case Outcome::unusable:
      return result.text;
    case Outcome::exists:
      return path + " exists; add --force to replace it";
    case Outcome::leftByOther:
      return path + " was left by a run of another user" + (result.text.empty() ? "" : " (" + result.text + ")") +
             ", and may not be removed by this one; it is left as it is";
    case Outcome::leftFromEarlier:
      return path + " holds an older kept original, which a run that ended early set aside " + result.text;
    case Outcome::appeared:
      return "another file appeared at " + path + " during the run";
    case Outcome::replacedMeanwhile:
      return path + " was replaced by another file during the run; it is left as it is";
    case Outcome::inputChanged:
      return path + " changed while it was being read";
    case Outcome::readFailed:
      return "Read error:";
    case Outcome::writeFailed:
    case Outcome::publishFailed:
      return "Write error:";
    case Outcome::createFailed:
      return "Cannot create a file beside " + path;
    case Outcome::claimFailed:
      return path;
    case Outcome::keptChanging:
      return path + " was replaced again each of " + std::to_string(MAX_TRIES) + " times it was looked at";
  }
  return path;
}

std::vector<std::string> whatIsInPlace(const Result& result) {
  std::vector<std::string> lines;
  for (const std::string& path : result.inPlace) lines.push_back(path + " is in place, whole");
  if (!result.previousAt.empty()) lines.push_back("the older kept original is at " + result.previousAt + ", whole");
  return lines;
}

// Without durable (the dialogue) nothing is flushed here. A file that
// replaces another is always on the disk before it takes its name: otherwise
// a crash before the caller's flush could leave neither; and a kept original
// is only ever in place.
Flush Transaction::flushOf(const Output& out) const {
  if (!files_.durable) return Flush::none;
  if (files_.flushLater && !files_.inPlace && !out.replaces()) return Flush::byCaller;
  return Flush::now;
}

Transaction::Transaction(EditFiles files) : files_(std::move(files)) {}

// Files not published are removed by their own Output on the way out.
Transaction::~Transaction() = default;

Result Transaction::failure(Outcome outcome, const std::string& path, int error) const {
  Result result;
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return withState(std::move(result));
}

// An older kept original still set aside is where the failure left it.
Result Transaction::withState(Result result) const {
  result.inPlace = moves_.inPlace;
  result.publishedAny = moves_.any;
  result.previousAt =
      moves_.setAside != SetAside::none ? hiddenName(files_.keptOriginal, PREVIOUS_SUFFIX) : moves_.previousAt;
  if (result.outcome == Outcome::leftFromEarlier && result.text.empty()) {
    result.text = "for the newer " + files_.keptOriginal + "; move it away first";
  }
  return result;
}

platform::Opened Transaction::openInput() {
  platform::Opened opened = platform::openForReading(files_.input.c_str());
  if (opened.ok()) input_.reset(opened.fd);
  return opened;
}

int Transaction::inputFd() const {
  if (files_.inPlace && output_ && output_->replaces()) return output_->locked();
  return input_.get();
}

Result Transaction::claimOne(Output& out, InputAtName input) {
  const std::string& path = out.path();
  if (input == InputAtName::refused && platform::sameFile(files_.input.c_str(), path.c_str())) {
    return failure(Outcome::isInput, path, 0);
  }
  switch (out.claim(input_.get(), input)) {
    case ClaimOutcome::claimed:
      if (input == InputAtName::refused && out.replaces() && !files_.replaceExisting) {
        return failure(Outcome::exists, path, 0);
      }
      // Known now, before anything is made, rather than when the move is refused.
      if (out.replaces() && !platform::mayRemoveFrom(path.c_str(), out.locked())) {
        Result result = failure(Outcome::unusable, path, 0);
        result.text = path + " is " + platform::ownerOf(path.c_str()) +
                      "'s, in a folder where only a file's owner or the folder's may replace it";
        return result;
      }
      return {};
    case ClaimOutcome::busy:
      return failure(Outcome::busy, path, 0);
    case ClaimOutcome::isInput:
      return failure(Outcome::isInput, path, 0);
    case ClaimOutcome::unusable: {
      Result result = failure(Outcome::unusable, path, 0);
      result.text = out.unusableText();
      return result;
    }
    case ClaimOutcome::keptChanging:
      return failure(Outcome::keptChanging, path, 0);
    case ClaimOutcome::failed:
      break;
  }
  return failure(Outcome::claimFailed, path, out.error());
}

void Transaction::retarget(std::string output, bool replaceExisting) {
  output_.reset();
  step_ = Step::opened;
  files_.output = std::move(output);
  files_.replaceExisting = replaceExisting;
}

Result Transaction::claim() {
  output_ = std::make_unique<Output>(files_.output);
  Result claimed = claimOne(*output_, inputAtOutput());
  if (!claimed.ok()) return claimed;
  if (files_.inPlace) {
    // What is replaced must be the very file that is read, and from here it is
    // read through the descriptor that holds its lock.
    if (!(output_->replaces() && platform::sameOpenFile(output_->locked(), input_.get()))) {
      return failure(Outcome::inputChanged, files_.input, 0);
    }
  }
  if (!files_.keptOriginal.empty()) {
    bool leftForLater = false;
    if (Result recovered = recoverKept(leftForLater); !recovered.ok()) return recovered;
    if (!leftForLater) {
      kept_ = std::make_unique<Output>(files_.keptOriginal);
      claimed = claimOne(*kept_, InputAtName::refused);
      if (!claimed.ok()) return claimed;
      std::string previous = hiddenName(files_.keptOriginal, PREVIOUS_SUFFIX);
      Look look = lookAt(previous);
      if (look.kind != platform::FileKind::missing) return failure(Outcome::leftFromEarlier, previous, 0);
    }
  }
  step_ = Step::claimed;
  return {};
}

namespace {

// Whether the files open as a and b hold the same bytes: 0, or errno.
int sameBytes(int a, int b, bool& same) {
  same = false;
  int error = 0;
  int64_t size = platform::fileSize(a, error);
  if (size < 0) return error;
  int64_t other = platform::fileSize(b, error);
  if (other < 0) return error;
  if (size != other) return 0;
  std::vector<uint8_t> first(64 * 1024), second(first.size());
  for (int64_t at = 0; at < size;) {
    int64_t got = platform::readAt(a, at, first.data(), first.size(), error);
    if (got < 0) return error;
    int64_t also = platform::readAt(b, at, second.data(), static_cast<size_t>(got), error);
    if (also < 0) return error;
    if (got == 0 || also != got) return 0;  // cut short meanwhile: not the same
    if (!std::equal(first.begin(), first.begin() + got, second.begin())) return 0;
    at += got;
  }
  same = true;
  return 0;
}

}  // namespace

// A run stops between its steps only by a kill or a power loss: it would
// itself have undone, on any other way out, each of the states found here.
// Its edit, never published, is a hidden file that the next make takes away.
// An older kept original set aside beside the original of an edit that is in
// place (the run got as far as its edit, not its last step) is not this
// run's to choose: it is named, as the one file to move.
Result Transaction::recoverKept(bool& leftForLater) {
  const std::string& kept = files_.keptOriginal;
  std::string previous = hiddenName(kept, PREVIOUS_SUFFIX);
  Look keptLook = lookAt(kept);
  bool previousThere = lookAt(previous).kind == platform::FileKind::regular;
  std::string found, done;
  int error = 0;
  std::string failedAt;
  const bool change = !files_.dryRun;
  if (keptLook.kind == platform::FileKind::regular && platform::namesOpenFile(kept.c_str(), inputFd())) {
    // Published as the input's second name, the edit not: what the input's
    // lock, held here, covers too.
    found = kept + " is " + files_.input + " itself under a second name, which a run that stopped between its steps " +
            "made its kept original";
    if (previousThere) {
      done = "the older kept original is put back from " + previous;
      if (change) error = platform::replaceLockedFile(previous.c_str(), kept.c_str(), -1);
    } else {
      done = "that second name is taken away";
      if (change) error = platform::removeFile(kept.c_str());
    }
    failedAt = kept;
  } else if (previousThere && keptLook.kind == platform::FileKind::missing) {
    found = previous + " holds the older kept original, which a run that stopped between its steps moved aside";
    done = "it is put back as " + kept;
    if (change) error = platform::renameNoReplace(previous.c_str(), kept.c_str());
    failedAt = kept;
  } else if (previousThere && keptLook.kind == platform::FileKind::regular &&
             platform::sameFile(previous.c_str(), kept.c_str())) {
    found = previous + " is " + kept + " under a second name, which a run that stopped between its steps made";
    done = "that second name is taken away";
    if (change) error = platform::removeFile(previous.c_str());
    failedAt = previous;
  } else if (previousThere && keptLook.kind == platform::FileKind::regular) {
    // Beside a newer kept original that is another file than the input: a
    // copy of it, kept where no second names are made, by a run that stopped
    // before its edit; or the original of an edit that is in place, which
    // only its last step was missing for, and which a rerun would make twice.
    bool same = false;
    {
      // Closed before it is replaced: some systems replace no file that is open.
      platform::Opened newer = platform::openForReading(kept.c_str());
      if (!newer.ok()) return {};  // the claim tells what it is
      platform::Descriptor held(newer.fd);
      if (int failed = sameBytes(held.get(), inputFd(), same)) return failure(Outcome::readFailed, kept, failed);
    }
    if (!same) {
      Result result = failure(Outcome::leftFromEarlier, previous, 0);
      result.text = "once its edit was in place, " + files_.input + " beside the original it kept, " + kept +
                    ": move it away, and edit again only to make the edit twice";
      return result;
    }
    found = kept + " is a copy of " + files_.input + ", which a run that stopped between its steps kept beside " +
            "the older kept original, " + previous;
    done = "the older one is put back";
    if (change) error = platform::replaceLockedFile(previous.c_str(), kept.c_str(), -1);
    failedAt = kept;
  } else {
    return {};
  }
  if (error != 0) return failure(Outcome::writeFailed, failedAt, error);
  recovered_.push_back(found + "; " + (change ? done : "a run that is not a dry run: " + done));
  leftForLater = !change;
  return {};
}

namespace {

// now as noted would be after a change of names alone, to names of them.
platform::FileState renamed(platform::FileState noted, const platform::FileState& now, uint64_t names) {
  std::copy(std::begin(now.changed), std::end(now.changed), std::begin(noted.changed));
  noted.names = names;
  return noted;
}

// Whether the file is still the version noted: or only lost its last name
// meanwhile (another program saved it anew by a move), which leaves the
// version read whole; an edit in place finds its name taken when it publishes.
bool sameVersion(const platform::FileState& noted, const platform::FileState& now) {
  return now == noted || (now.names == 0 && now == renamed(noted, now, 0));
}

}  // namespace

// This run's own second name for the input changed its change time and its
// count of names (by more than one, where it took away one that a killed run
// left), and nothing else of it may have changed since it was copied.
Result Transaction::noteOwnLink() {
  platform::FileState now{};
  if (int error = platform::fileState(inputFd(), now)) return failure(Outcome::readFailed, files_.input, error);
  if (!(now == renamed(version_, now, now.names))) return failure(Outcome::inputChanged, files_.input, 0);
  version_ = now;
  return {};
}

Result Transaction::noteVersion() {
  if (int error = platform::fileState(inputFd(), version_)) return failure(Outcome::readFailed, files_.input, error);
  step_ = Step::versionNoted;
  return {};
}

Result Transaction::leftByOther(const std::string& path) const {
  Result result = failure(Outcome::leftByOther, path, 0);
  result.text = platform::ownerOf(path.c_str());
  return result;
}

Result Transaction::makeOne(Output& out) {
  switch (out.make()) {
    case MakeOutcome::made:
      return {};
    case MakeOutcome::busy:
      return failure(Outcome::busy, out.path(), 0);
    case MakeOutcome::leftByOther:
      return leftByOther(out.partialPath());
    case MakeOutcome::keptChanging:
      return failure(Outcome::keptChanging, out.partialPath(), 0);
    case MakeOutcome::notRemoved:
      return failure(Outcome::claimFailed, out.partialPath(), out.error());
    case MakeOutcome::failed:
      break;
  }
  return failure(Outcome::createFailed, out.path(), out.error());
}

// The copy is of the noted version, whole: the input may not change from
// before its first byte is read to after its last. Where the output's file
// system shares extents, it is a clone with only the blocks that change
// written; elsewhere one pass that reads and writes each byte once.
Result Transaction::copyInto(Output& out, scenery::PatchSource& patches, size_t places) {
  int input = inputFd();
  if (int error = platform::seekToStart(input)) return failure(Outcome::readFailed, files_.input, error);
  scenery::CopyStatus copied = fill(input, out.fd(), version_.size, patches, places);
  // Each failure names the file that failed: the input read, or the new file
  // written beside its name.
  if (copied.readFailed) return failure(Outcome::readFailed, files_.input, copied.errorNumber);
  if (!copied.ok) return failure(Outcome::writeFailed, out.partialPath(), copied.errorNumber);
  platform::FileState after{};
  if (int error = platform::fileState(input, after)) return failure(Outcome::readFailed, files_.input, error);
  int sizeError = 0;
  int64_t size = platform::fileSize(out.fd(), sizeError);
  if (size < 0) return failure(Outcome::writeFailed, out.partialPath(), sizeError);
  if (!sameVersion(version_, after) || size != version_.size) return failure(Outcome::inputChanged, files_.input, 0);
  return {};
}

namespace {

Outcome outcomeOf(Output::Published published) {
  switch (published) {
    case Output::Published::done:
      return Outcome::done;
    case Output::Published::appeared:
      return Outcome::appeared;
    case Output::Published::changed:
      return Outcome::replacedMeanwhile;
    case Output::Published::failed:
      break;
  }
  return Outcome::publishFailed;
}

}  // namespace

// Where the kept original is the input under a second name, its bytes are
// never copied, and the claim's lock on the input covers it too.
Result Transaction::makeKept() {
  if (files_.inPlace) {
    switch (kept_->makeLink(files_.input, inputFd())) {
      case MakeOutcome::made:
        return noteOwnLink();
      case MakeOutcome::busy:
        return failure(Outcome::busy, kept_->path(), 0);
      case MakeOutcome::leftByOther:
        return leftByOther(kept_->partialPath());
      case MakeOutcome::keptChanging:
        return failure(Outcome::keptChanging, kept_->partialPath(), 0);
      case MakeOutcome::notRemoved:
        return failure(Outcome::claimFailed, kept_->partialPath(), kept_->error());
      case MakeOutcome::failed:
        break;  // no second names here: a copy
    }
  }
  if (Result made = makeOne(*kept_); !made.ok()) return made;
  std::vector<scenery::BytePatch> none;
  scenery::ListedPatches unchanged(none);
  if (Result copied = copyInto(*kept_, unchanged, 0); !copied.ok()) return copied;
  // The kept original is the input as it was: its permissions and owner.
  if (int error = kept_->takePermissionsOf(input_.get())) {
    return failure(Outcome::writeFailed, kept_->partialPath(), error);
  }
  return {};
}

Result Transaction::commitCopy() {
  std::vector<scenery::BytePatch> none;
  scenery::ListedPatches unchanged(none);
  return commit(unchanged, 0);
}

Result Transaction::commit(scenery::PatchSource& patches, size_t places) {
  if (!files_.folderToMake.empty() && lookAt(files_.folderToMake).kind == platform::FileKind::missing) {
    // Made meanwhile by another edit of the same run is as good as there.
    int error = platform::makeFolder(files_.folderToMake.c_str());
    if (error != 0 && error != EEXIST) return failure(Outcome::createFailed, files_.output, error);
    if (error == 0) madeFolder_ = files_.folderToMake;
    // The new folder's own name lasts only once its parent is on the disk.
    if (error == 0 && files_.durable) {
      std::string folder = files_.folderToMake;
      while (folder.size() > 1 &&
             std::string_view(platform::FOLDER_SEPARATORS).find(folder.back()) != std::string_view::npos) {
        folder.pop_back();
      }
      if (int flushed = platform::flushFolderOf(folder.c_str())) return failure(Outcome::writeFailed, folder, flushed);
    }
  }
  if (!files_.durable) {
    // Nothing was read before: the version copied is the one there now.
    if (Result noted = noteVersion(); !noted.ok()) return noted;
  }
  if (Result made = makeOne(*output_); !made.ok()) return made;
  step_ = Step::made;
  if (Result copied = copyInto(*output_, patches, places); !copied.ok()) return copied;
  if (kept_) {
    if (Result made = makeKept(); !made.ok()) return made;
  }
  step_ = Step::copied;
  for (Output* out : {output_.get(), kept_.get()}) {
    if (out == nullptr || flushOf(*out) != Flush::now) continue;
    if (int error = out->flush()) return failure(Outcome::writeFailed, out->partialPath(), error);
  }
  step_ = Step::flushed;
  flushLeft_ = flushOf(*output_) == Flush::byCaller;
  if (files_.durable) {
    // An input changed since it was copied would lose that change when
    // replaced: looked at once the edit is on the disk, just before publishing.
    platform::FileState now{};
    if (int error = platform::fileState(inputFd(), now)) return failure(Outcome::readFailed, files_.input, error);
    if (!sameVersion(version_, now)) return failure(Outcome::inputChanged, files_.input, 0);
  }
  step_ = Step::inputChecked;
  if (int error = output_->takePermissions(input_.get())) {
    return failure(Outcome::writeFailed, output_->partialPath(), error);
  }
  step_ = Step::permissionsSet;
  // From the first move to the last, a signal waits: the run publishes all of
  // it, or puts back what it moved.
  return unsplit([this] { return publishAll(); });
}

Result Transaction::publishAll() {
  if (kept_) {
    if (Result kept = publishKept(); !kept.ok()) {
      putBack();
      return withState(kept);
    }
    step_ = Step::keptPublished;
  }
  // Some systems replace no file that is open: in place, the input is read
  // through the claim's descriptor, which the replacing lets go of itself.
  if (files_.inPlace) input_.reset(-1);
  if (Result published = publishOutput(); !published.ok()) {
    if (!output_->published()) putBack();
    return withState(published);
  }
  step_ = Step::published;
  if (moves_.setAside != SetAside::none) {
    std::string previous = hiddenName(files_.keptOriginal, PREVIOUS_SUFFIX);
    if (int error = platform::removeFile(previous.c_str())) {
      moves_.previousAt = previous;
      return failure(Outcome::writeFailed, previous, error);
    }
  }
  Result done;
  for (const Output* out : {kept_.get(), output_.get()}) {
    if (out != nullptr && !out->notKeptText().empty()) done.notKept.push_back(out->notKeptText());
  }
  return done;
}

int Transaction::handFlushLater(int& error) {
  error = 0;
  if (!flushLeft_ || !output_ || !output_->published() || output_->fd() < 0) return -1;
  int fd = platform::duplicateDescriptor(output_->fd());
  if (fd < 0) error = output_->flush();
  return fd;
}

// An older kept original that the new one replaces is first given a second,
// hidden name, so that it is never only at a name this run removes, and can
// be put back should the edit not go through.
Result Transaction::publishKept() {
  const std::string& path = kept_->path();
  if (kept_->replaces()) {
    std::string previous = hiddenName(path, PREVIOUS_SUFFIX);
    int linked = platform::linkFile(path.c_str(), previous.c_str());
    if (linked == EEXIST) return failure(Outcome::leftFromEarlier, previous, 0);
    if (linked == 0) {
      moves_.setAside = SetAside::linked;
    } else {
      // A file system without second names: moved aside instead, and the name
      // claimed again, free now.
      if (int moved = platform::renameNoReplace(path.c_str(), previous.c_str())) {
        return failure(moved == EEXIST ? Outcome::leftFromEarlier : Outcome::publishFailed, previous, moved);
      }
      moves_.setAside = SetAside::moved;
      moves_.any = true;
      if (Result claimed = claimOne(*kept_, InputAtName::refused); !claimed.ok()) return claimed;
    }
  }
  OnAppeared onAppeared = moves_.setAside == SetAside::none ? OnAppeared::claimAgain : OnAppeared::refuse;
  return publishOne(*kept_, onAppeared, InputAtName::refused);
}

// A new output follows the file it replaces: where a file took the free name
// meanwhile, the name is claimed as it was the first time, and the
// permissions are taken again from what is there now.
// Without durable (the dialogue) such a file is the questions' to decide.
Result Transaction::publishOutput() {
  OnAppeared onAppeared = files_.durable ? OnAppeared::claimAgainWithPermissions : OnAppeared::refuse;
  return publishOne(*output_, onAppeared, inputAtOutput());
}

Result Transaction::publishOne(Output& out, OnAppeared onAppeared, InputAtName input) {
  const std::string& path = out.path();
  for (int tries = 0; tries < MAX_TRIES; ++tries) {
    Output::Published published = out.publish(flushOf(out));
    if (out.published()) {
      moves_.inPlace.push_back(path);
      moves_.any = true;
    }
    if (published == Output::Published::done) return {};
    if (published != Output::Published::appeared || onAppeared == OnAppeared::refuse) {
      return failure(outcomeOf(published), path, out.error());
    }
    if (Result claimed = claimOne(out, input); !claimed.ok()) return claimed;
    if (onAppeared == OnAppeared::claimAgainWithPermissions) {
      if (int error = out.takePermissions(input_.get())) return failure(Outcome::writeFailed, out.partialPath(), error);
    }
  }
  return failure(Outcome::keptChanging, path, 0);
}

// Undoes the kept original's publishing: the older one back under its name,
// or, where there was none, the new one taken away. An older one that cannot
// be put back stays where it was set aside, and is told.
void Transaction::putBack() {
  if (!kept_) return;
  const std::string& path = kept_->path();
  std::string previous = hiddenName(path, PREVIOUS_SUFFIX);
  int error = 0;
  switch (moves_.setAside) {
    case SetAside::none:
      if (kept_->published()) error = kept_->removePublished();
      break;
    case SetAside::linked:
      // Still at its own name too, unless the new one replaced it.
      error = kept_->published() ? platform::replaceLockedFile(previous.c_str(), path.c_str(), -1)
                                 : platform::removeFile(previous.c_str());
      break;
    case SetAside::moved:
      error = kept_->published() ? platform::replaceLockedFile(previous.c_str(), path.c_str(), -1)
                                 : platform::renameNoReplace(previous.c_str(), path.c_str());
      break;
  }
  step_ = Step::putBack;
  if (error != 0) {
    if (moves_.setAside != SetAside::none) moves_.previousAt = previous;
    return;
  }
  moves_.setAside = SetAside::none;
  std::erase(moves_.inPlace, path);
}

}  // namespace output
