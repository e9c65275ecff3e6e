#include <string>
#include <string_view>

#include "common/listed_fields.h"
#include "common/run.h"
#include "common/utf8.h"
#include "platform/signals.h"
#include "runs/file_outcome.h"
#include "runs/file_telling.h"
#include "runs/many_files.h"
#include "runs/run_end.h"
#include "runs/scheduler.h"

namespace runs {

int runManyListings(console::Console& con, const listings::ListRequest& request, const std::vector<std::string>& paths,
                    int jobs) {
  bool json = request.format == listings::ListFormat::json;
  bool tsv = request.format == listings::ListFormat::tsv;
  if (json) console::print(con, "{\"files\":[");
  size_t told = 0;
  bool headed = false;
  RunEnd whole;
  std::vector<const char*> statuses(paths.size(), nullptr);
  auto work = [&](console::Console& fileCon, size_t index, edits::EditTally&) {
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
      pieces.add("{\"file\":" + dump(path));
      // The name's bytes beside it where it is no UTF-8, as a single listing gives them.
      if (!common::isUtf8(path)) {
        pieces.add(",\"" + std::string(common::LISTING_FILE_HEX_KEY) + "\":" + dump(common::hexBytes(path)));
      }
      pieces.add(",\"status\":" + dump(statusName(outcome, "listed")) + ",\"objects\":[");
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
      std::string lead = lineLead(path);
      read = forEachLine(outcome.out, [&](std::string_view line) {
        if (line != "\n") pieces.add(lead);
        pieces.add(line);
      });
      pieces.send();
    }
    showMessages(con, outcome, path);
    if (!read) tellLost(con, outcome);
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
  Scheduler scheduler(con, paths, jobs, work, tell, FlushPolicy());
  return scheduler.run(conclude);
}

}  // namespace runs
