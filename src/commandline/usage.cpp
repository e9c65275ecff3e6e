#include "commandline/usage.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/words.h"

namespace commandline {

int usageError(console::Console& con, const std::string& problem) {
  std::string text = problem + "; try 'sc1resize --help'";
  console::reportProblem(con, text);
  return common::finishOutput(con, common::STATUS_USAGE);
}

std::string parseProblem(const CLI::ParseError& error) {
  std::string text = error.what();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {

// Every long option's name, with its dashes.
std::vector<std::string> longNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// A word of one dash and more than one letter: "-enlarge", not "-s" or "-5".
bool oneDashWord(const std::string& argument) {
  return argument.size() > 2 && argument[0] == '-' && std::isalpha(static_cast<unsigned char>(argument[1])) != 0;
}

// Whether word begins with a short option that takes a value, joined to it
// ("-s9:1"), which CLI11 takes as it stands.
bool shortOptionWithValue(const CLI::App& app, const std::string& word) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_type_size_max() == 0) continue;
    for (const std::string& name : option->get_snames()) {
      if (word.compare(1, name.size(), name) == 0) return true;
    }
  }
  return false;
}

}  // namespace

std::string optionSuggestion(const CLI::App& app, const std::vector<std::string>& arguments) {
  std::vector<std::string> names = longNames(app);
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    std::string word = argument.substr(0, argument.find('='));
    bool oneDash = !argument.starts_with("--");
    if (oneDash) {
      if (!oneDashWord(argument)) continue;
      word.insert(0, "-");
      if (std::find(names.begin(), names.end(), word) != names.end()) return " (did you mean " + word + "?)";
      if (shortOptionWithValue(app, argument)) continue;
    } else if (std::find(names.begin(), names.end(), word) != names.end()) {
      continue;
    }
    std::vector<std::string_view> known(names.begin(), names.end());
    // A short word is only taken for another when less than half of it differs.
    common::NearestName nearest = common::nearestName(word, known);
    if (!nearest.name.empty() && nearest.steps * 2 < word.size()) {
      return " (did you mean " + std::string(nearest.name) + "?)";
    }
  }
  return "";
}

std::string oneDashOption(const CLI::App& app, const std::vector<std::string>& arguments) {
  std::vector<std::string> names = longNames(app);
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (!oneDashWord(argument)) continue;
    std::string word = "-" + argument.substr(0, argument.find('='));
    if (std::find(names.begin(), names.end(), word) != names.end()) return argument;
  }
  return "";
}

}  // namespace commandline
