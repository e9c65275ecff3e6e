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

std::string optionSuggestion(const CLI::App& app, const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (!argument.starts_with("--")) continue;
    std::string word = argument.substr(0, argument.find('='));
    if (std::find(names.begin(), names.end(), word) != names.end()) continue;
    std::vector<std::string_view> known(names.begin(), names.end());
    // A short word is only taken for another when less than half of it differs.
    common::NearestName nearest = common::nearestName(word, known);
    if (!nearest.name.empty() && nearest.steps * 2 < word.size()) {
      return " (did you mean " + std::string(nearest.name) + "?)";
    }
  }
  return "";
}

}  // namespace commandline
