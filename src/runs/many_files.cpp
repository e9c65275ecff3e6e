#include "runs/many_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/run.h"
#include "common/status.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "runs/place_keys.h"

namespace commandline {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// How long a break waits for the files in progress before removing them, and
// how long a run goes before it shows how far it is.
constexpr auto FINISH_AFTER_BREAK = std::chrono::seconds(2);
constexpr auto PROGRESS_AFTER = std::chrono::seconds(1);
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);
constexpr int WAIT_MILLISECONDS = 5;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// What one file's work told and came to, waiting for its turn: what it told
// past a few KiB waits in temporary files, so that a file of any size costs
// little memory.
struct FileOutcome {
  int status = common::STATUS_DONE;
  EditTally tally;
  platform::Gathered out;
  platform::Gathered err;
  std::string prefix;                             // of the file's messages
  std::string note;                               // messages of the run's own, told after the file's
  std::unique_ptr<platform::Descriptor> toFlush;  // tally.flushFd, owned
  bool notOnDisk = false;                         // its output's flush failed
};

size_t memoryOf(const FileOutcome& outcome) {
  return outcome.out.memoryBytes() + outcome.err.memoryBytes() + outcome.note.size();
}

// The work on one file, with a console whose streams are gathered.
using FileWork = std::function<int(console::Console& con, size_t index, EditTally& tally)>;

// The streams of one worker, which gather what each of its files tells.
struct WorkerStreams {
  platform::GatheredStream out;
  platform::GatheredStream err;
};

FileOutcome runGathered(const console::Console& parent, const std::string& path, size_t index, const FileWork& work,
                        WorkerStreams& streams) {
  FileOutcome outcome;
  outcome.prefix = std::string(parent.errorPrefix) + path + ": ";
  if (streams.out.file() == nullptr || streams.err.file() == nullptr) {
    outcome.status = common::STATUS_SYSTEM_ERROR;
    outcome.note = outcome.prefix + "what it tells cannot be kept: " + platform::describeError(errno) + "\n";
    return outcome;
  }
  console::Console con{parent.in, streams.out.file(), streams.err.file(), false, false};
  con.errorPrefix = outcome.prefix.c_str();
  outcome.status = work(con, index, outcome.tally);
  if (outcome.tally.flushFd >= 0) outcome.toFlush = std::make_unique<platform::Descriptor>(outcome.tally.flushFd);
  outcome.tally.flushFd = -1;
  bool outKept = streams.out.take(outcome.out);
  bool errKept = streams.err.take(outcome.err);
  if (!outKept || !errKept) {
    outcome.status = common::STATUS_SYSTEM_ERROR;
    outcome.note += outcome.prefix + "what it told is lost: " + platform::describeError(errno) + "\n";
  }
  return outcome;
}

// Hands the lines of a file's gathered stream to line, each with its '\n'
// (the last one too, where it had none). False, with errno set, when the
// stream could not be read back.
bool forEachLine(const platform::Gathered& gathered, const std::function<void(std::string_view)>& line) {
  std::string carried;
  bool read = gathered.readBack([&](const char* data, size_t size) {
    std::string_view piece(data, size);
    for (size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      if (carried.empty()) {
        line(piece.substr(0, end + 1));
      } else {
        carried.append(piece.substr(0, end + 1));
        line(carried);
        carried.clear();
      }
    }
    carried.append(piece);
  });
  if (!carried.empty()) line(carried + "\n");
  return read;
}

// Writes what gathers in pieces of a useful size to the console's output.
class OutputPieces {
 public:
  explicit OutputPieces(console::Console& con) : con_(con) {}
  ~OutputPieces() { send(); }
  OutputPieces(const OutputPieces&) = delete;
  OutputPieces& operator=(const OutputPieces&) = delete;
  void add(std::string_view text) {
    // No byte 0 in what is told; a piece goes out as a C string.
    text_.append(text);
    if (text_.size() >= PIECE) send();
  }
  void send() {
    if (text_.empty()) return;
    console::print(con_, text_.c_str());
    text_.clear();
  }

 private:
  static constexpr size_t PIECE = 64 * 1024;
  console::Console& con_;
  std::string text_;
};

// A message line of a file as it is told: one that names the file itself names it once.
std::string_view messageLine(std::string_view line, const FileOutcome& outcome, const std::string& path,
                             std::string& scratch) {
  std::string twice = outcome.prefix + path;
  if (!line.starts_with(twice)) return line;
  scratch.assign(line);
  scratch.erase(outcome.prefix.size() - path.size() - 2, path.size() + 2);
  return scratch;
}

// A file's messages, on the error stream, once what it told on standard
// output is out, as a single run would show them.
void showMessages(console::Console& con, const FileOutcome& outcome, const std::string& path) {
  console::flushOutput(con);
  std::string scratch;
  bool read = forEachLine(outcome.err, [&](std::string_view line) {
    std::string_view told = messageLine(line, outcome, path, scratch);
    std::fwrite(told.data(), 1, told.size(), con.err);
  });
  if (!read) {
    std::string lost = outcome.prefix + "what it told is lost: " + platform::describeError(errno) + "\n";
    std::fputs(lost.c_str(), con.err);
  }
  std::fputs(outcome.note.c_str(), con.err);
  std::fflush(con.err);
}

// Files done of all, redrawn in place on a terminal's error stream once a run
// has gone on for a while; cleared before anything else is printed.
class Progress {
 public:
  Progress(console::Console& con, size_t total)
      : con_(con), total_(total), shown_(platform::isTerminal(fileno(con.err))), start_(Clock::now()) {}

  void update(size_t done, size_t changed) {
    if (!shown_) return;
    Clock::time_point now = Clock::now();
    if (now - start_ < PROGRESS_AFTER || now - drawn_ < PROGRESS_EVERY) return;
    char line[128];
    std::snprintf(line, sizeof line, "%zu of %zu files, %zu objects changed", done, total_, changed);
    std::string text = line;
    size_t width = text.size();
    if (width < width_) text.append(width_ - width, ' ');
    std::fprintf(con_.err, "\r%s", text.c_str());
    std::fflush(con_.err);
    width_ = width;
    drawn_ = now;
    drawnOnce_ = true;
  }

  void clear() {
    if (!drawnOnce_ || width_ == 0) return;
    std::fprintf(con_.err, "\r%s\r", std::string(width_, ' ').c_str());
    std::fflush(con_.err);
    width_ = 0;
  }

 private:
  console::Console& con_;
  size_t total_;
  bool shown_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  size_t width_ = 0;
  bool drawnOnce_ = false;
};

// How a run over many files ended.
struct RunEnd {
  size_t edited = 0;
  size_t unchanged = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t changed = 0;
  size_t skipped = 0;
  int brokenBy = 0;         // the break that stopped it, or 0
  bool removedAny = false;  // files in progress were removed after a break
  bool countsTold = true;   // false when a file's telling was cut short
  std::vector<size_t> notDone;

  int status() const {
    if (failed > 0) return common::STATUS_SYSTEM_ERROR;
    if (refused > 0 && edited + unchanged == 0) return common::STATUS_REFUSED;
    if (refused > 0) return common::STATUS_PARTLY_REFUSED;
    return common::STATUS_DONE;
  }
};

// Runs work over count files, jobs at a time, and hands each outcome to told in
// the order of the files, as soon as those before it are told: whichever
// thread fills the gap tells, and a worker waits rather than run far ahead of
// the telling. A break starts no new file; the files in progress are
// finished, or removed when they take too long. With a flush, outcomes are
// told in batches instead, at most every GATHER_FOR or once they are as many
// as the files that may be held open, and flush sees each batch first.
// The run ends in conclude, called here whichever way it ends: a forced end
// leaves workers running, which use this frame and the caller's, so that
// conclude then ends the program without ever returning here.
using Batch = std::vector<std::pair<size_t, FileOutcome>>;
using Flush = std::function<void(Batch&)>;
using Conclude = std::function<int(RunEnd&)>;
constexpr auto GATHER_FOR = std::chrono::milliseconds(500);
constexpr size_t GATHER_FILES = 4096;
constexpr size_t GATHER_BYTES = 4 * 1024 * 1024;  // of what the outcomes waiting hold in memory
// Each outcome waiting holds three files open (what it told, its messages,
// its output to flush); each job a few more, and the program itself some.
constexpr int FILES_PER_OUTCOME = 3;
constexpr int FILES_PER_JOB = 8;
constexpr int FILES_OF_THE_PROGRAM = 32;

int runFiles(console::Console& con, const std::vector<std::string>& paths, int jobs, const FileWork& work,
             const std::function<void(size_t, FileOutcome&)>& told, const Flush& flush, const Conclude& conclude) {
  size_t count = paths.size();
  RunEnd end;
  platform::BreakWatch watch;  // before any worker starts, so that none takes a break
  std::mutex lock;             // the state below
  std::mutex telling;          // the output, and the order of what is told
  std::condition_variable toldMore;
  std::vector<std::optional<FileOutcome>> outcomes(count);
  std::vector<char> begun(count, 0);
  std::vector<char> toldOnes(count, 0);
  size_t next = 0;
  size_t toldUpTo = 0;
  bool stop = false;
  size_t finished = 0;
  size_t changedSoFar = 0;
  size_t heldBytes = 0;  // of the outcomes not yet told
  int running = std::max(1, std::min(jobs, static_cast<int>(count)));
  int workersLeft = 0;
  size_t ahead = 2 * static_cast<size_t>(running);
  if (flush) {
    int room = platform::openFileLimit() - FILES_OF_THE_PROGRAM - FILES_PER_JOB * running;
    ahead = std::clamp(static_cast<size_t>(std::max(room, 0) / FILES_PER_OUTCOME), ahead, GATHER_FILES);
  }
  Progress progress(con, count);

  // Tells every outcome whose turn has come.
  auto tellReady = [&] {
    std::lock_guard<std::mutex> printing(telling);
    for (;;) {
      Batch ready;
      {
        std::lock_guard<std::mutex> held(lock);
        // Past a file that was never begun, the ones after it wait for nothing.
        while (toldUpTo < count && (outcomes[toldUpTo] || (stop && workersLeft == 0 && !begun[toldUpTo]))) {
          if (outcomes[toldUpTo]) {
            heldBytes -= memoryOf(*outcomes[toldUpTo]);
            ready.emplace_back(toldUpTo, std::move(*outcomes[toldUpTo]));
          }
          outcomes[toldUpTo].reset();
          ++toldUpTo;
        }
      }
      if (ready.empty()) break;
      if (flush) flush(ready);
      progress.clear();
      for (auto& [index, outcome] : ready) told(index, outcome);
      std::lock_guard<std::mutex> held(lock);
      for (auto& [index, outcome] : ready) toldOnes[index] = 1;
      // No file is begun for a reader that is not there.
      if (con.outError != 0) stop = true;
      toldMore.notify_all();
    }
  };

  // alone: on the main thread, the only one, which then also tells and
  // takes breaks between files.
  auto worker = [&](bool alone) {
    WorkerStreams streams;
    for (;;) {
      size_t index = 0;
      if (alone) {
        int sig = watch.waitForBreak(0);
        std::lock_guard<std::mutex> held(lock);
        if (sig != 0 && end.brokenBy == 0) end.brokenBy = sig;
        stop = stop || sig != 0;
      }
      {
        std::unique_lock<std::mutex> held(lock);
        toldMore.wait(held,
                      [&] { return stop || next >= count || (next < toldUpTo + ahead && heldBytes < GATHER_BYTES); });
        if (stop || next >= count) break;
        index = next++;
        begun[index] = 1;
      }
      FileOutcome outcome;
      try {
        outcome = runGathered(con, paths[index], index, work, streams);
      } catch (...) {
        // Out of memory, or whatever else: this file failed, the run goes on.
        outcome = FileOutcome{};
        outcome.status = common::STATUS_SYSTEM_ERROR;
        outcome.note = std::string(con.errorPrefix) + paths[index] + ": not done: out of memory or another failure\n";
      }
      {
        std::lock_guard<std::mutex> held(lock);
        changedSoFar += outcome.tally.changed;
        heldBytes += memoryOf(outcome);
        outcomes[index] = std::move(outcome);
        ++finished;
      }
      if (!flush || alone) tellReady();
    }
    std::lock_guard<std::mutex> held(lock);
    --workersLeft;
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(running));
  int notStarted = 0;
  for (int i = 0; i < running; ++i) {
    {
      std::lock_guard<std::mutex> held(lock);
      ++workersLeft;
    }
    try {
      threads.emplace_back(worker, false);
    } catch (const std::system_error& error) {
      std::lock_guard<std::mutex> held(lock);
      --workersLeft;
      notStarted = running - i;
      errno = error.code().value();
      break;
    }
  }
  if (notStarted > 0) {
    console::Console errors = console::errorConsole(con);
    std::string text = std::to_string(notStarted) + " of " + std::to_string(running) +
                       (threads.empty() ? " jobs could not be started; the files are done one at a time"
                                        : " jobs could not be started; the run goes on with the others");
    console::reportSystemError(errors, text.c_str(), errno);
  }
  if (threads.empty()) {
    {
      std::lock_guard<std::mutex> held(lock);
      ++workersLeft;
    }
    worker(true);
    tellReady();
    progress.clear();
    for (size_t i = 0; i < count; ++i) {
      if (!toldOnes[i]) end.notDone.push_back(i);
    }
    return conclude(end);
  }

  Clock::time_point breakAt{};
  Clock::time_point toldAt = Clock::now();
  bool forced = false;
  for (;;) {
    int sig = watch.waitForBreak(WAIT_MILLISECONDS);
    if (sig != 0 && end.brokenBy == 0) {
      end.brokenBy = sig;
      breakAt = Clock::now();
      std::lock_guard<std::mutex> held(lock);
      stop = true;
      toldMore.notify_all();
    }
    size_t done = 0;
    size_t changed = 0;
    bool allDone = false;
    bool due = false;
    {
      std::lock_guard<std::mutex> held(lock);
      done = finished;
      changed = changedSoFar;
      allDone = workersLeft == 0;
      due = stop || heldBytes >= GATHER_BYTES || next >= toldUpTo + ahead;
    }
    if (flush && !allDone && (due || Clock::now() - toldAt >= GATHER_FOR)) {
      tellReady();
      toldAt = Clock::now();
    }
    if (allDone) {
      tellReady();
      break;
    }
    if (end.brokenBy != 0 && Clock::now() - breakAt > FINISH_AFTER_BREAK) {
      forced = true;
      break;
    }
    std::unique_lock<std::mutex> printing(telling, std::try_to_lock);
    if (printing.owns_lock()) progress.update(done, changed);
  }
  if (forced) {
    // The workers still at it stay stopped for good; the program ends in
    // conclude, and this frame, which they use, stays until then.
    watch.removeFilesInProgress();
    end.removedAny = true;
    for (std::thread& thread : threads) thread.detach();
    // What is told already stays told; a worker stuck in the telling keeps the
    // rest, and the counts, which are then not told.
    std::unique_lock<std::mutex> printing(telling, std::try_to_lock);
    Batch finishedOnes;
    if (printing.owns_lock()) {
      std::lock_guard<std::mutex> held(lock);
      for (size_t i = 0; i < count; ++i) {
        if (!toldOnes[i] && outcomes[i]) finishedOnes.emplace_back(i, std::move(*outcomes[i]));
      }
    }
    // Called written only once on the disk, as any other batch.
    if (flush && !finishedOnes.empty()) flush(finishedOnes);
    for (auto& [index, outcome] : finishedOnes) told(index, outcome);
    {
      std::lock_guard<std::mutex> held(lock);
      for (auto& [index, outcome] : finishedOnes) toldOnes[index] = 1;
      for (size_t i = 0; i < count; ++i) {
        if (!toldOnes[i]) end.notDone.push_back(i);
      }
    }
    end.countsTold = printing.owns_lock();
    progress.clear();
    conclude(end);
    platform::BreakWatch::endAs(end.brokenBy);
  }
  for (std::thread& thread : threads) thread.join();
  progress.clear();
  for (size_t i = 0; i < count; ++i) {
    if (!toldOnes[i]) end.notDone.push_back(i);
  }
  return conclude(end);
}

// Adds one file's outcome to the run's.
void tally(RunEnd& end, const FileOutcome& outcome) {
  if (outcome.status == common::STATUS_DONE) {
    if (outcome.tally.unchanged) {
      ++end.unchanged;
    } else {
      ++end.edited;
    }
    end.changed += outcome.tally.changed;
    end.skipped += outcome.tally.skipped;
  } else if (outcome.status == common::STATUS_REFUSED) {
    ++end.refused;
  } else {
    ++end.failed;
  }
}

const char* plural(size_t count, const char* one, const char* many) { return count == 1 ? one : many; }

// The files a break left undone, named on the error stream, then the end the
// break would have given.
[[noreturn]] void endAfterBreak(console::Console& con, const RunEnd& end, const std::vector<std::string>& paths,
                                size_t told) {
  console::Console errors = console::errorConsole(con);
  std::fflush(con.out);
  std::string text =
      "broken off: " + std::to_string(told) + " of " + std::to_string(paths.size()) + " files done, as told above";
  if (end.removedAny) text += "; what the files in progress were making is removed";
  console::reportProblem(errors, text);
  for (size_t index : end.notDone) console::reportProblem(errors, paths[index] + ": not done");
  platform::BreakWatch::endAs(end.brokenBy);
}

// Once standard output has failed, what the reader did not get goes to the
// error stream: the failed write, the summary, and what came of each file.
int endAfterFailedWrite(console::Console& con, const std::string& summary, const std::vector<std::string>& paths,
                        const std::vector<const char*>& statuses) {
  common::finishOutput(con, 0);
  console::Console errors = console::errorConsole(con);
  console::reportProblem(errors, summary);
  for (size_t i = 0; i < paths.size(); ++i) {
    console::reportProblem(errors, paths[i] + ": " + (statuses[i] != nullptr ? statuses[i] : "not done"));
  }
  return common::STATUS_SYSTEM_ERROR;
}

const char* statusName(const FileOutcome& outcome, const char* done = "edited") {
  if (outcome.status == common::STATUS_DONE) return outcome.tally.unchanged ? "unchanged" : done;
  return outcome.status == common::STATUS_REFUSED ? "refused" : "failed";
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The file's messages as the members of a JSON array, first before them.
void addMessages(OutputPieces& pieces, const FileOutcome& outcome, const std::string& path, const std::string& first) {
  bool any = false;
  auto add = [&](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    pieces.add(any ? "," : "");
    pieces.add(dump(std::string(line)));
    any = true;
  };
  if (!first.empty()) add(first);
  std::string scratch;
  forEachLine(outcome.err, [&](std::string_view line) { add(messageLine(line, outcome, path, scratch)); });
  size_t start = 0;
  while (start < outcome.note.size()) {
    size_t end = outcome.note.find('\n', start);
    if (end == std::string::npos) end = outcome.note.size();
    add(std::string_view(outcome.note).substr(start, end - start));
    start = end + 1;
  }
}

// Copies a single document of this program's, gathered in stream, from just
// after its first member's string value (members) or just after the text
// opening (an array's), dropping its line ends, and holds back its last bytes,
// which it leaves in tail for the caller to finish. The document is never
// read back as JSON: its frame is this program's own, and a line end or a
// quote inside a string is always escaped.
class DocumentBody {
 public:
  static constexpr size_t TAIL = 256;
  // After the first member's string value; opening's length is that of the
  // text before the string (`{"input":`).
  static DocumentBody afterFirstString(size_t opening) { return DocumentBody(opening, ""); }
  static DocumentBody afterText(std::string opening) { return DocumentBody(0, std::move(opening)); }

  bool copy(const platform::Gathered& gathered, OutputPieces& pieces) {
    return gathered.readBack([&](const char* data, size_t size) {
      std::string_view piece(data, size);
      if (!copying_) piece = skipOpening(piece);
      for (size_t end; !piece.empty(); piece.remove_prefix(end + 1)) {
        end = piece.find('\n');
        held_.append(piece.substr(0, end));
        if (end == std::string_view::npos) break;
      }
      if (held_.size() > 2 * TAIL) {
        pieces.add(std::string_view(held_).substr(0, held_.size() - TAIL));
        held_.erase(0, held_.size() - TAIL);
      }
    });
  }
  bool found() const { return copying_; }
  std::string& tail() { return held_; }

 private:
  DocumentBody(size_t opening, std::string text) : opening_(opening), text_(std::move(text)) {}

  std::string_view skipOpening(std::string_view piece) {
    while (!piece.empty() && !copying_) {
      char c = piece.front();
      piece.remove_prefix(1);
      if (!text_.empty()) {
        seen_ += c;
        copying_ = seen_.ends_with(text_);
      } else if (opening_ > 0) {
        --opening_;
      } else if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        if (inString_) {
          copying_ = true;
        } else {
          inString_ = true;
        }
      }
    }
    return piece;
  }

  size_t opening_;
  std::string text_;
  std::string seen_;
  bool inString_ = false;
  bool escaped_ = false;
  bool copying_ = false;
  std::string held_;
};

// The identity of the file at path, when one can be opened there.
std::optional<std::pair<uint64_t, uint64_t>> identityOf(const std::string& path) {
  platform::Opened opened = platform::openForReading(path.c_str());
  if (!opened.ok()) return std::nullopt;
  platform::Descriptor fd(opened.fd);
  platform::FileState state{};
  if (platform::fileState(fd.get(), state) != 0) return std::nullopt;
  return std::make_pair(state.identity[0], state.identity[1]);
}

}  // namespace

int maxJobs() { return (platform::PARTIAL_FILE_SLOTS - 4) / 2; }

// Past a few jobs the disk, not the processor, sets the pace, and each job
// costs memory: so no more than this many unless asked.
constexpr int MOST_JOBS_BY_DEFAULT = 8;

int defaultJobs() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores == 0 ? 1 : cores), 1, std::min(maxJobs(), MOST_JOBS_BY_DEFAULT));
}

namespace {

using FileId = std::pair<uint64_t, uint64_t>;

// What tells of two paths that lead to one name only as the file system of
// the folder compares names: nothing when they are the same name.
std::string oneNameThere(const Place& first, const std::string& firstPath, const Place& second,
                         const std::string& secondPath) {
  if (first.exact == second.exact) return "";
  const char* takes = second.match == platform::NameMatch::unknown ? " may take " : " takes ";
  return ": the file system of " + quoted(second.folder) + takes + quoted(firstPath) + " and " + quoted(secondPath) +
         " as one name";
}

// Whether two paths that the file system may take as one name are two files
// there already, each of its own, so that it does not.
bool twoFilesThere(const Place& first, const std::optional<FileId>& firstId, const Place& second,
                   const std::optional<FileId>& secondId) {
  return first.exact != second.exact && firstId && secondId && *firstId != *secondId;
}

}  // namespace

std::string conflictingFiles(const std::vector<EditRequest>& requests) {
  PlaceKeys places;
  std::map<FileId, size_t> inputIds;
  std::vector<std::optional<FileId>> inputIdOf(requests.size());
  std::vector<Place> inputPlaceOf(requests.size());
  std::map<std::string, size_t> inputPlaces;
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string& input = requests[i].inputPath;
    inputIdOf[i] = identityOf(input);
    inputPlaceOf[i] = places.of(input);
    auto [place, newPlace] = inputPlaces.emplace(inputPlaceOf[i].key, i);
    if (!newPlace) {
      size_t other = place->second;
      const std::string& otherInput = requests[other].inputPath;
      bool sameId = inputIdOf[i] && inputIdOf[other] && *inputIdOf[i] == *inputIdOf[other];
      if (!twoFilesThere(inputPlaceOf[other], inputIdOf[other], inputPlaceOf[i], inputIdOf[i])) {
        return quoted(otherInput) + " and " + quoted(input) + " name the same file" +
               (sameId ? "" : oneNameThere(inputPlaceOf[other], otherInput, inputPlaceOf[i], input));
      }
    }
    if (!inputIdOf[i]) continue;
    auto [seen, newId] = inputIds.emplace(*inputIdOf[i], i);
    if (!newId) return quoted(requests[seen->second].inputPath) + " and " + quoted(input) + " name the same file";
  }
  struct Written {
    size_t request;
    std::string path;
    Place place;
    std::optional<FileId> id;
  };
  std::map<std::string, Written> outputs;
  for (size_t i = 0; i < requests.size(); ++i) {
    const EditRequest& request = requests[i];
    std::vector<std::string> written;
    if (!request.inPlace) written.push_back(request.outputPath);
    if (!request.backupPath.empty()) written.push_back(request.backupPath);
    for (const std::string& path : written) {
      Written now{i, path, places.of(path), identityOf(path)};
      auto [other, fresh] = outputs.emplace(now.place.key, now);
      const Written& before = other->second;
      if (!fresh && !twoFilesThere(before.place, before.id, now.place, now.id)) {
        return quoted(requests[before.request].inputPath) + " and " + quoted(request.inputPath) +
               " would both be written to " + quoted(path) + oneNameThere(before.place, before.path, now.place, path);
      }
      std::optional<size_t> taken;
      std::string tell;
      if (auto input = inputPlaces.find(now.place.key); input != inputPlaces.end()) {
        size_t at = input->second;
        if (!twoFilesThere(inputPlaceOf[at], inputIdOf[at], now.place, now.id)) {
          taken = at;
          tell = oneNameThere(inputPlaceOf[at], requests[at].inputPath, now.place, path);
        }
      }
      if (now.id) {
        if (auto found = inputIds.find(*now.id); found != inputIds.end()) {
          taken = found->second;
          tell = "";
        }
      }
      if (taken && *taken != i) {
        return "the output of " + quoted(request.inputPath) + " would be " + quoted(path) + ", which is the input " +
               quoted(requests[*taken].inputPath) + tell;
      }
    }
  }
  return "";
}

// Whether the file was written, and so is told only once it is on the disk.
bool wrote(const FileOutcome& outcome, const EditRequest& request) {
  return outcome.status == common::STATUS_DONE && !outcome.tally.unchanged && !request.dryRun;
}

// Flushes each of fds, several at once: the flush of a file that is on the
// disk already costs mostly a wait for the disk, which flushes side by side
// share. Each one's result, in the same order. Its threads end before it
// returns; where none can start, the flushes are made one after another.
constexpr size_t FLUSHES_PER_HELPER = 64;

std::vector<int> flushEach(const std::vector<int>& fds, int jobs) {
  std::vector<int> errors(fds.size(), 0);
  std::atomic<size_t> next{0};
  auto flushSome = [&] {
    for (size_t i; (i = next++) < fds.size();) errors[i] = platform::flushToDisk(fds[i]);
  };
  size_t helpers = std::min(static_cast<size_t>(std::max(jobs, 1) - 1), fds.size() / FLUSHES_PER_HELPER);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(flushSome);
    } catch (const std::system_error&) {
      break;
    }
  }
  flushSome();
  for (std::thread& thread : threads) thread.join();
  return errors;
}

// Where what written files were made into was missing when the run began:
// a folder this run makes.
std::vector<std::string> foldersMissing(const std::vector<EditRequest>& requests) {
  std::vector<std::string> missing;
  for (const EditRequest& request : requests) {
    const std::string& folder = request.folderToMake;
    if (folder.empty() || std::find(missing.begin(), missing.end(), folder) != missing.end()) continue;
    int error = 0;
    if (platform::kindOf(folder.c_str(), error) == platform::FileKind::missing) missing.push_back(folder);
  }
  return missing;
}

int runManyEdits(console::Console& con, const std::vector<EditRequest>& given, int jobs) {
  std::vector<EditRequest> requests = given;
  bool flushLater = false;
  for (EditRequest& request : requests) {
    request.flushLater = platform::FLUSHES_FILE_SYSTEM && !request.inPlace && !request.dryRun;
    flushLater = flushLater || request.flushLater;
  }
  // An output is told written only once a flush of that very file has
  // returned, through a descriptor open on it from before its bytes were
  // written: a failed write of it is told there even when another flush, of
  // this program's or another's, has taken the news. The file system's flush
  // comes first so that each file's own costs little; it blames nobody, as it
  // also writes what is not this batch's.
  Flush flushWritten = [&](Batch& batch) {
    std::vector<std::string> folders;
    for (auto& [index, outcome] : batch) {
      const EditRequest& request = requests[index];
      if (!outcome.toFlush || !wrote(outcome, request)) continue;
      std::string folder = request.outputPath.substr(0, request.outputPath.find_last_of('/') + 1);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) platform::flushFileSystemOf((folder + ".").c_str());
    std::vector<int> fds;
    for (auto& [index, outcome] : batch) {
      if (outcome.toFlush && wrote(outcome, requests[index])) fds.push_back(outcome.toFlush->get());
    }
    std::vector<int> errors = flushEach(fds, jobs);
    size_t flushed = 0;
    for (auto& [index, outcome] : batch) {
      const EditRequest& request = requests[index];
      if (!outcome.toFlush) continue;
      int error = wrote(outcome, request) ? errors[flushed++] : 0;
      outcome.toFlush.reset();
      if (error == 0) continue;
      outcome.status = common::STATUS_SYSTEM_ERROR;
      outcome.notOnDisk = true;
      outcome.note += outcome.prefix + notOnDiskMessage(request.outputPath, error) + "\n";
    }
  };
  std::vector<std::string> paths;
  for (const EditRequest& request : requests) paths.push_back(request.inputPath);
  bool json = !requests.empty() && requests.front().report == ReportFormat::json;
  if (json) console::print(con, "{\"files\":[");
  size_t told = 0;
  RunEnd whole;
  std::vector<const char*> statuses(paths.size(), nullptr);
  std::vector<std::string> unmade = foldersMissing(requests);
  auto work = [&](console::Console& fileCon, size_t index, EditTally& counts) {
    return runEditOfMany(fileCon, requests[index], counts);
  };
  auto tell = [&](size_t index, FileOutcome& outcome) {
    tally(whole, outcome);
    statuses[index] = statusName(outcome);
    const EditRequest& request = requests[index];
    // Told once, just before the first file written into it.
    std::string folderMade;
    if (auto folder = std::find(unmade.begin(), unmade.end(), request.folderToMake);
        folder != unmade.end() && wrote(outcome, request)) {
      folderMade = std::string(con.errorPrefix) + madeFolderMessage(*folder);
      unmade.erase(folder);
      console::flushOutput(con);
      std::fprintf(con.err, "%s\n", folderMade.c_str());
      std::fflush(con.err);
    }
    OutputPieces pieces(con);
    bool read = true;
    if (json) {
      pieces.add(told == 0 ? "\n" : ",\n");
      pieces.add("{\"input\":" + dump(request.inputPath) + ",\"status\":" + dump(statusName(outcome)));
      if (outcome.tally.reported) {
        DocumentBody body = DocumentBody::afterFirstString(std::strlen("{\"input\":"));
        read = body.copy(outcome.out, pieces);
        std::string& tail = body.tail();
        if (outcome.status != common::STATUS_DONE) {
          const std::string_view written = "],\"written\":true";
          if (size_t at = tail.rfind(written); at != std::string::npos) {
            tail.replace(at + written.size() - 4, 4, "false");
          }
        }
        if (tail.ends_with('}')) tail.pop_back();
        pieces.add(tail);
      } else {
        pieces.add(",\"output\":" + dump(request.outputPath));
      }
      pieces.add(",\"messages\":[");
      addMessages(pieces, outcome, request.inputPath, "");
      pieces.add("]}");
      pieces.send();
      showMessages(con, outcome, request.inputPath);
    } else {
      // Its lines as they happened: the result line, the last, after the messages.
      std::string lead = request.inputPath + ": ";
      std::string last;
      bool lastAfter = outcome.tally.reported && outcome.status == common::STATUS_DONE;
      auto add = [&](std::string_view line) {
        if (line != "\n") pieces.add(lead);
        pieces.add(line);
      };
      if (!outcome.notOnDisk) {
        read = forEachLine(outcome.out, [&](std::string_view line) {
          if (!last.empty()) add(last);
          last.assign(line);
        });
      }
      if (!lastAfter && !last.empty()) add(last);
      pieces.send();
      showMessages(con, outcome, request.inputPath);
      if (lastAfter && !last.empty()) {
        add(last);
        pieces.send();
      }
    }
    if (!read) {
      std::string lost = outcome.prefix + "what it told is lost: " + platform::describeError(errno);
      std::fprintf(con.err, "%s\n", lost.c_str());
      std::fflush(con.err);
    }
    ++told;
  };
  bool dryRun = !requests.empty() && requests.front().dryRun;
  auto conclude = [&](RunEnd& end) {
    // A file still being told when a break ran out of time keeps the counts.
    if (!end.countsTold) endAfterBreak(con, end, paths, paths.size() - end.notDone.size());
    end.edited = whole.edited;
    end.unchanged = whole.unchanged;
    end.refused = whole.refused;
    end.failed = whole.failed;
    end.changed = whole.changed;
    end.skipped = whole.skipped;
    size_t files = end.edited + end.unchanged + end.refused + end.failed;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu %s%s: %zu edited, %zu unchanged, %zu refused, %zu failed; %zu %s %s, %zu skipped", files,
                  plural(files, "file", "files"), dryRun ? " (dry run)" : "", end.edited, end.unchanged, end.refused,
                  end.failed, end.changed, plural(end.changed, "object", "objects"),
                  dryRun ? "would be changed" : "changed", end.skipped);
    if (con.outError != 0) {
      int status = endAfterFailedWrite(con, line, paths, statuses);
      if (end.brokenBy != 0) platform::BreakWatch::endAs(end.brokenBy);
      return status;
    }
    if (json) {
      Json summary = {{"files", requests.size()},       {"edited", end.edited}, {"unchanged", end.unchanged},
                      {"refused", end.refused},         {"failed", end.failed}, {"changed", end.changed},
                      {"skipped", end.skipped},         {"dry_run", dryRun},    {"done", files},
                      {"broken_off", end.brokenBy != 0}};
      console::printFormat(con, "\n],\"summary\":%s}\n", dump(summary).c_str());
    } else {
      console::printFormat(con, "%s\n", line);
    }
    if (end.brokenBy != 0) {
      common::finishOutput(con, 0);
      endAfterBreak(con, end, paths, files);
    }
    return common::finishOutput(con, end.status());
  };
  // A failed write stops the run between files, not inside one.
  con.endAtFailedWrite = false;
  return runFiles(con, paths, jobs, work, tell, flushLater ? flushWritten : nullptr, conclude);
}

int runManyListings(console::Console& con, const listings::ListRequest& request, const std::vector<std::string>& paths,
                    int jobs) {
  bool json = request.format == listings::ListFormat::json;
  bool tsv = request.format == listings::ListFormat::tsv;
  if (json) console::print(con, "{\"files\":[");
  size_t told = 0;
  bool headed = false;
  RunEnd whole;
  std::vector<const char*> statuses(paths.size(), nullptr);
  auto work = [&](console::Console& fileCon, size_t index, EditTally&) {
    listings::ListRequest one = request;
    one.path = paths[index];
    return listings::listObjects(fileCon, one);
  };
  auto tell = [&](size_t index, FileOutcome& outcome) {
    tally(whole, outcome);
    statuses[index] = statusName(outcome, "listed");
    const std::string& path = paths[index];
    OutputPieces pieces(con);
    bool read = true;
    if (json) {
      pieces.add(told == 0 ? "\n" : ",\n");
      pieces.add("{\"file\":" + dump(path) + ",\"status\":" + dump(statusName(outcome, "listed")) + ",\"objects\":[");
      // The objects of the file's own document, between its array's brackets.
      DocumentBody body = DocumentBody::afterText("\"objects\":[");
      read = body.copy(outcome.out, pieces);
      std::string& tail = body.tail();
      if (tail.ends_with("]}")) tail.resize(tail.size() - 2);
      if (body.found()) pieces.add(tail);
      pieces.add("],\"messages\":[");
      addMessages(pieces, outcome, path, "");
      pieces.add("]}");
      pieces.send();
    } else if (tsv) {
      // One header for the whole listing, the file's name before every row.
      bool first = true;
      read = forEachLine(outcome.out, [&](std::string_view line) {
        if (first) {
          if (!headed) {
            pieces.add("file\t");
            pieces.add(line);
          }
          headed = true;
          first = false;
          return;
        }
        pieces.add(path + "\t");
        pieces.add(line);
      });
      pieces.send();
    } else {
      std::string lead = path + ": ";
      read = forEachLine(outcome.out, [&](std::string_view line) {
        if (line != "\n") pieces.add(lead);
        pieces.add(line);
      });
      pieces.send();
    }
    showMessages(con, outcome, path);
    if (!read) {
      std::string lost = outcome.prefix + "what it told is lost: " + platform::describeError(errno);
      std::fprintf(con.err, "%s\n", lost.c_str());
      std::fflush(con.err);
    }
    ++told;
  };
  auto conclude = [&](RunEnd& end) {
    if (!end.countsTold) endAfterBreak(con, end, paths, paths.size() - end.notDone.size());
    if (con.outError != 0) {
      size_t files = whole.edited + whole.unchanged + whole.refused + whole.failed;
      std::string summary = std::to_string(files) + " of " + std::to_string(paths.size()) + " files listed";
      int status = endAfterFailedWrite(con, summary, paths, statuses);
      if (end.brokenBy != 0) platform::BreakWatch::endAs(end.brokenBy);
      return status;
    }
    if (json) console::print(con, "\n]}\n");
    if (end.brokenBy != 0) {
      common::finishOutput(con, 0);
      endAfterBreak(con, end, paths, told);
    }
    return common::finishOutput(con, whole.status());
  };
  con.endAtFailedWrite = false;
  return runFiles(con, paths, jobs, work, tell, nullptr, conclude);
}

}  // namespace commandline
