#include "runs/file_outcome.h"

#include <cerrno>

namespace runs {

size_t memoryOf(const FileOutcome& outcome) {
  return outcome.out.memoryBytes() + outcome.err.memoryBytes() + outcome.note.size();
}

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

const char* statusName(const FileOutcome& outcome, const char* done) {
  if (outcome.status == common::STATUS_DONE) return outcome.tally.unchanged ? "unchanged" : done;
  return outcome.status == common::STATUS_REFUSED ? "refused" : "failed";
}

}  // namespace runs
