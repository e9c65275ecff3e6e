#include "commandline/option_groups.h"

#include <utility>

#include "commandline/scenery_names.h"
#include "commandline/usage.h"
#include "common/objects.h"
#include "common/words.h"
#include "output/naming.h"
#include "platform/files.h"
#include "runs/many_files.h"
#include "scenery/edit_rules.h"

namespace commandline {

std::string addSelection(common::Selection& selection, const std::vector<std::string>& kinds,
                         const std::vector<std::string>& objects) {
  for (const std::string& kind : kinds) {
    std::string wrong = common::addKind(selection, kind);
    if (!wrong.empty()) return wrong;
  }
  for (const std::string& object : objects) {
    std::string wrong = common::addObject(selection, object);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

void addEveryType(std::vector<std::string>& objects, const Arguments& a) {
  for (int type : common::EDITABLE_TYPES) {
    if (a.kinds.empty() || type == scenery::BUILDING_TYPE) objects.push_back(std::to_string(type));
  }
}

std::string namesGiven(const Arguments& a, const Given& g, std::vector<std::string> given,
                       std::vector<std::string>& paths) {
  if (g.name->count() > 0) given.push_back(a.name);
  // Reserved whole, and the OBJECT words read where they are, as a run of
  // many files holds little more than its names.
  paths.reserve(paths.size() + given.size() + a.objects.size());
  auto add = [&](const std::string& name) {
    if (withoutExtension(name).empty()) return false;
    // "*" stands for the scenery files, as a NAME stands for NAME.sc1; any
    // other NAME is found as a single one is.
    if (name.find_first_of("*?") == std::string::npos) {
      paths.push_back(name);
      return true;
    }
    for (const std::string& found : platform::expandNamePattern(sceneryPath(name))) paths.push_back(found);
    return true;
  };
  const std::vector<std::string>& first = given;
  for (const std::vector<std::string>* names : {&first, &a.objects}) {
    for (const std::string& name : *names) {
      if (!add(name)) return "the scenery NAME is empty";
    }
  }
  if (paths.empty()) return "no NAME given: name the scenery files after the selection";
  return "";
}

std::string jobsWanted(const Arguments& a, const Given& g, int& jobs) {
  jobs = runs::defaultJobs();
  if (g.jobs->count() == 0) return "";
  if (g.select->count() == 0) return "--jobs is only taken with --select";
  int32_t wanted = 0;
  if (!common::parseWholeNumber(a.jobs, wanted) || wanted < 1 || wanted > runs::maxJobs()) {
    return "--jobs must be a whole number from 1 to " + std::to_string(runs::maxJobs()) + ", not " + quoted(a.jobs);
  }
  jobs = wanted;
  return "";
}

std::string addArea(common::Selection& selection, const Arguments& a, const Given& g) {
  if (g.radius->count() > 0 && g.near->count() == 0) return "--radius is only taken with --near";
  if (g.near->count() > 0 && g.radius->count() == 0) return "--near needs --radius R";
  if (g.within->count() > 0) {
    std::string wrong = common::setWithin(selection, a.within);
    if (!wrong.empty()) return wrong;
  }
  if (g.near->count() > 0) return common::setNear(selection, a.near, a.radius);
  return "";
}

bool hasArea(const Given& g) { return g.within->count() + g.near->count() + g.radius->count() > 0; }

std::string setDestination(const Arguments& a, const Given& g, edits::EditRequest& request) {
  if (g.format->count() > 0) {
    if (a.format == "json") {
      request.report = edits::ReportFormat::json;
    } else if (a.format != "text") {
      return "an edit's format must be text or json, not " + quoted(a.format);
    }
  }
  if (g.output->count() + g.outputDir->count() + g.inPlace->count() > 1) {
    return "--output, --output-dir and --in-place cannot be used together";
  }
  if (g.output->count() > 0 && a.output == "-") {
    return "--output cannot be '-': the new file is made beside its name, not on standard output";
  }
  if (g.output->count() > 0 && withoutExtension(a.output).empty()) return "the --output NAME is empty";
  if (g.outputDir->count() > 0 && a.outputDir.empty()) return "the --output-dir DIR is empty";
  if (g.output->count() > 0) {
    request.outputPath = sceneryPath(a.output);
  } else if (g.outputDir->count() > 0) {
    // The input's own name, without its folders as this system writes them.
    std::string_view separators = platform::FOLDER_SEPARATORS;
    size_t slash = request.inputPath.find_last_of(separators);
    std::string base = slash == std::string::npos ? request.inputPath : request.inputPath.substr(slash + 1);
    bool endsInSeparator = separators.find(a.outputDir.back()) != std::string_view::npos;
    request.outputPath = a.outputDir + (endsInSeparator ? "" : "/") + base;
    request.folderToMake = a.outputDir;
  } else if (g.inPlace->count() > 0) {
    request.inPlace = true;
    request.outputPath = request.inputPath;
    if (!a.inPlace.empty()) request.backupPath = request.inputPath + a.inPlace;
  } else {
    request.outputPath = output::outputBaseName(withoutExtension(a.name)) + output::SCENERY_EXTENSION;
  }
  request.force = a.force;
  request.dryRun = a.dryRun;
  request.quiet = a.quiet;
  return "";
}

std::optional<listings::ListFormat> listFormatNamed(const std::string& word) {
  static constexpr std::pair<const char*, listings::ListFormat> NAMES[] = {
      {"text", listings::ListFormat::text}, {"tsv", listings::ListFormat::tsv},   {"json", listings::ListFormat::json},
      {"svg", listings::ListFormat::svg},   {"html", listings::ListFormat::html},
  };
  for (const auto& [name, format] : NAMES) {
    if (word == name) return format;
  }
  return std::nullopt;
}

}  // namespace commandline
