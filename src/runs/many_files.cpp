#include "runs/many_files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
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

using edits::EditRequest;
using edits::EditTally;
using edits::ReportFormat;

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

// What one file's work told and came to.
struct FileOutcome {
  int status = common::STATUS_DONE;
  EditTally tally;
  std::string out;
  std::string err;
};

// The work on one file, with a console whose streams are gathered.
using FileWork = std::function<int(console::Console& con, size_t index, EditTally& tally)>;

FileOutcome runGathered(const console::Console& parent, const std::string& path, size_t index, const FileWork& work) {
  FileOutcome outcome;
  platform::GatheredStream out;
  platform::GatheredStream err;
  std::string prefix = std::string(parent.errorPrefix) + path + ": ";
  if (out.file() == nullptr || err.file() == nullptr) {
    outcome.status = common::STATUS_SYSTEM_ERROR;
    outcome.err = prefix + "what it tells cannot be kept: " + platform::describeError(errno) + "\n";
    return outcome;
  }
  console::Console con{parent.in, out.file(), err.file(), false, false};
  con.errorPrefix = prefix.c_str();
  outcome.status = work(con, index, outcome.tally);
  if (!out.take(outcome.out) || !err.take(outcome.err)) {
    outcome.status = common::STATUS_SYSTEM_ERROR;
    outcome.err += prefix + "what it told is lost: " + platform::describeError(errno) + "\n";
  }
  // A message that names the file itself names it once.
  std::string twice = prefix + path;
  for (size_t at = 0; (at = outcome.err.find(twice, at)) != std::string::npos; at += prefix.size()) {
    if (at == 0 || outcome.err[at - 1] == '\n')
      outcome.err.erase(at + prefix.size() - path.size() - 2, path.size() + 2);
  }
  return outcome;
}

// Every line of text with lead before it; with blankAlone, an empty line stays empty.
std::string prefixLines(const std::string& text, const std::string& lead, bool blankAlone = false) {
  std::string result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (!blankAlone || text[start] != '\n') result += lead;
    result.append(text, start, end - start);
    start = end;
  }
  if (!result.empty() && result.back() != '\n') result += '\n';
  return result;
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
// the telling, so that memory stays small. A break starts no new file; the
// files in progress are finished, or removed when they take too long.
// With a flush, outcomes are told in batches instead, at most every
// GATHER_FOR or once they hold GATHER_BYTES, and flush sees each batch first.
using Batch = std::vector<std::pair<size_t, FileOutcome>>;
using Flush = std::function<void(Batch&)>;
constexpr auto GATHER_FOR = std::chrono::milliseconds(500);
constexpr size_t GATHER_BYTES = 4 * 1024 * 1024;
constexpr size_t GATHER_FILES = 4096;

RunEnd runFiles(console::Console& con, const std::vector<std::string>& paths, int jobs, const FileWork& work,
                const std::function<void(size_t, FileOutcome&)>& told, const Flush& flush = nullptr) {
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
  int running = std::max(1, std::min(jobs, static_cast<int>(count)));
  int workersLeft = running;
  size_t ahead = flush ? GATHER_FILES : 2 * static_cast<size_t>(running);
  size_t heldBytes = 0;  // of the outcomes not yet told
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
            heldBytes -= outcomes[toldUpTo]->out.size() + outcomes[toldUpTo]->err.size();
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

  auto worker = [&] {
    for (;;) {
      size_t index = 0;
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
        outcome = runGathered(con, paths[index], index, work);
      } catch (const std::bad_alloc&) {
        outcome.status = common::STATUS_SYSTEM_ERROR;
        outcome.err.clear();
      }
      {
        std::lock_guard<std::mutex> held(lock);
        changedSoFar += outcome.tally.changed;
        heldBytes += outcome.out.size() + outcome.err.size();
        outcomes[index] = std::move(outcome);
        ++finished;
      }
      if (!flush) tellReady();
    }
    std::lock_guard<std::mutex> held(lock);
    --workersLeft;
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(running));
  for (int i = 0; i < running; ++i) threads.emplace_back(worker);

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
    // The workers still at it stay stopped for good; the program ends next.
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
    std::lock_guard<std::mutex> held(lock);
    for (auto& [index, outcome] : finishedOnes) toldOnes[index] = 1;
    for (size_t i = 0; i < count; ++i) {
      if (!toldOnes[i]) end.notDone.push_back(i);
    }
    end.countsTold = printing.owns_lock();
    progress.clear();
    return end;
  }
  for (std::thread& thread : threads) thread.join();
  progress.clear();
  for (size_t i = 0; i < count; ++i) {
    if (!toldOnes[i]) end.notDone.push_back(i);
  }
  return end;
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
// What one file's run told on standard output goes out before its messages,
// as a single run would show them.
void showMessages(console::Console& con, const FileOutcome& outcome) {
  console::flushOutput(con);
  if (outcome.err.empty()) return;
  std::fwrite(outcome.err.data(), 1, outcome.err.size(), con.err);
  std::fflush(con.err);
}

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

std::vector<std::string> messageLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const char* statusName(const FileOutcome& outcome, const char* done = "edited") {
  if (outcome.status == common::STATUS_DONE) return outcome.tally.unchanged ? "unchanged" : done;
  return outcome.status == common::STATUS_REFUSED ? "refused" : "failed";
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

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

int runManyEdits(console::Console& con, const std::vector<EditRequest>& given, int jobs) {
  std::vector<EditRequest> requests = given;
  bool flushLater = false;
  for (EditRequest& request : requests) {
    request.flushLater = platform::FLUSHES_FILE_SYSTEM && !request.inPlace && !request.dryRun;
    flushLater = flushLater || request.flushLater;
  }
  // One flush of the file system for a batch of new files; should it fail,
  // none of them is told written.
  Flush flushWritten = [&](Batch& batch) {
    std::vector<std::string> folders;
    for (auto& [index, outcome] : batch) {
      const EditRequest& request = requests[index];
      if (!request.flushLater || !wrote(outcome, request)) continue;
      std::string folder = request.outputPath.substr(0, request.outputPath.find_last_of('/') + 1);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    int error = 0;
    for (const std::string& folder : folders) {
      if (error == 0) error = platform::flushFileSystemOf((folder + ".").c_str());
    }
    if (error == 0) return;
    for (auto& [index, outcome] : batch) {
      const EditRequest& request = requests[index];
      if (!request.flushLater || !wrote(outcome, request)) continue;
      outcome.status = common::STATUS_SYSTEM_ERROR;
      if (request.report == ReportFormat::text) outcome.out.clear();
      outcome.err += std::string(con.errorPrefix) + request.inputPath + ": Write error: " + request.outputPath +
                     " is in place, but the disk did not take it: " + platform::describeError(error) + "\n";
    }
  };
  std::vector<std::string> paths;
  for (const EditRequest& request : requests) paths.push_back(request.inputPath);
  bool json = !requests.empty() && requests.front().report == ReportFormat::json;
  if (json) console::print(con, "{\"files\": [");
  size_t told = 0;
  RunEnd whole;
  auto work = [&](console::Console& fileCon, size_t index, EditTally& counts) {
    return edits::runEditOfMany(fileCon, requests[index], counts);
  };
  auto tell = [&](size_t index, FileOutcome& outcome) {
    tally(whole, outcome);
    const EditRequest& request = requests[index];
    if (json) {
      Json entry = {{"input", request.inputPath}, {"status", statusName(outcome)}};
      Json report = Json::parse(outcome.out, nullptr, false);
      if (report.is_object()) {
        for (auto& [key, value] : report.items()) {
          if (key != "input") entry[key] = value;
        }
        if (outcome.status != common::STATUS_DONE) entry["written"] = false;
      } else {
        entry["output"] = request.outputPath;
      }
      entry["messages"] = messageLines(outcome.err);
      console::printFormat(con, "%s\n%s", told == 0 ? "" : ",", dump(entry).c_str());
    } else {
      console::print(con, prefixLines(outcome.out, request.inputPath + ": ", true).c_str());
    }
    showMessages(con, outcome);
    ++told;
  };
  // A failed write stops the run between files, not inside one.
  con.endAtFailedWrite = false;
  RunEnd end = runFiles(con, paths, jobs, work, tell, flushLater ? flushWritten : nullptr);
  // A file still being told when a break ran out of time keeps the counts.
  if (!end.countsTold) endAfterBreak(con, end, paths, paths.size() - end.notDone.size());
  end.edited = whole.edited;
  end.unchanged = whole.unchanged;
  end.refused = whole.refused;
  end.failed = whole.failed;
  end.changed = whole.changed;
  end.skipped = whole.skipped;
  size_t files = end.edited + end.unchanged + end.refused + end.failed;
  bool dryRun = !requests.empty() && requests.front().dryRun;
  if (json) {
    Json summary = {{"files", requests.size()},       {"edited", end.edited}, {"unchanged", end.unchanged},
                    {"refused", end.refused},         {"failed", end.failed}, {"changed", end.changed},
                    {"skipped", end.skipped},         {"dry_run", dryRun},    {"done", files},
                    {"broken_off", end.brokenBy != 0}};
    console::printFormat(con, "\n], \"summary\": %s}\n", dump(summary).c_str());
  } else {
    console::printFormat(con, "%zu %s%s: %zu edited, %zu unchanged, %zu refused, %zu failed; %zu %s %s, %zu skipped\n",
                         files, plural(files, "file", "files"), dryRun ? " (dry run)" : "", end.edited, end.unchanged,
                         end.refused, end.failed, end.changed, plural(end.changed, "object", "objects"),
                         dryRun ? "would be changed" : "changed", end.skipped);
  }
  if (end.brokenBy != 0) {
    common::finishOutput(con, 0);
    endAfterBreak(con, end, paths, files);
  }
  return common::finishOutput(con, end.status());
}

int runManyListings(console::Console& con, const ListRequest& request, const std::vector<std::string>& paths,
                    int jobs) {
  bool json = request.format == ListFormat::json;
  bool tsv = request.format == ListFormat::tsv;
  if (json) console::print(con, "{\"files\": [");
  size_t told = 0;
  bool headed = false;
  RunEnd whole;
  auto work = [&](console::Console& fileCon, size_t index, EditTally&) {
    ListRequest one = request;
    one.path = paths[index];
    return listObjects(fileCon, one);
  };
  auto tell = [&](size_t index, FileOutcome& outcome) {
    tally(whole, outcome);
    const std::string& path = paths[index];
    if (json) {
      Json listing = Json::parse(outcome.out, nullptr, false);
      Json entry = {{"file", path}, {"status", statusName(outcome, "listed")}};
      entry["objects"] = listing.is_object() && listing.contains("objects") ? listing["objects"] : Json::array();
      entry["messages"] = messageLines(outcome.err);
      console::printFormat(con, "%s\n%s", told == 0 ? "" : ",", dump(entry).c_str());
    } else if (tsv) {
      // One header for the whole listing, the file's name before every row.
      size_t rows = outcome.out.find('\n');
      rows = rows == std::string::npos ? outcome.out.size() : rows + 1;
      if (!headed && rows > 0) console::print(con, ("file\t" + outcome.out.substr(0, rows)).c_str());
      headed = headed || rows > 0;
      console::print(con, prefixLines(outcome.out.substr(rows), path + "\t").c_str());
    } else {
      console::print(con, prefixLines(outcome.out, path + ": ", true).c_str());
    }
    showMessages(con, outcome);
    ++told;
  };
  con.endAtFailedWrite = false;
  RunEnd end = runFiles(con, paths, jobs, work, tell);
  if (!end.countsTold) endAfterBreak(con, end, paths, paths.size() - end.notDone.size());
  if (json) console::print(con, "\n]}\n");
  if (end.brokenBy != 0) {
    common::finishOutput(con, 0);
    endAfterBreak(con, end, paths, told);
  }
  return common::finishOutput(con, whole.status());
}

}  // namespace commandline
