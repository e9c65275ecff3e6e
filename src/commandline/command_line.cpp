#include "commandline/command_line.h"

#include <CLI/CLI.hpp>

#include "commandline/exclusions.h"
#include "commandline/forms.h"
#include "commandline/options.h"
#include "commandline/usage.h"
#include "common/run.h"
#include "common/status.h"

namespace commandline {
namespace {

// Without --list, --enlarge or --reduce there is nothing to do.
int nothingToDo(console::Console& con, const Arguments& a, const Given& g) {
  // excludedOption has already refused every option that needs a form, so what can be left here is
  // positional arguments or none.
  if (g.name->count() > 0) {
    return usageError(con, quoted(a.name) + " needs --enlarge, --reduce or --apply, or --list to list its objects");
  }
  return usageError(con, "nothing to do: give --list, --enlarge, --reduce or --apply, or no argument for the dialogue");
}

// The arguments in the order that CLI11 takes them, last first. CLI11 eats a
// "--" right after an option whose value may be left out as the end of that
// value, not of the options ("--list -- -dash"): there it is given twice.
std::vector<std::string> parseOrder(const std::vector<std::string>& arguments, const CLI::Option& optional) {
  std::vector<std::string> order(arguments.rbegin(), arguments.rend());
  for (size_t i = order.size(); i-- > 1;) {
    if (order[i] == "--") break;
    if (order[i - 1] == "--" && optional.check_name(order[i])) {
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(i), "--");
      break;
    }
  }
  return order;
}

}  // namespace

int runCommandLine(console::Console& con, std::vector<std::string> arguments) {
  con.errorPrefix = "sc1resize: ";
  static const std::string outputFailure = common::namedFailure("standard output", "Write error:");
  con.outputFailure = outputFailure.c_str();
  Arguments a;
  CLI::App app;
  Given g = declare(app, a);
  if (std::string word = oneDashOption(app, arguments); !word.empty()) {
    return usageError(con, parseProblem(CLI::ExtrasError({word})) + optionSuggestion(app, arguments));
  }
  try {
    app.parse(parseOrder(arguments, *g.list));
  } catch (const CLI::CallForHelp&) {
    if (arguments.size() != 1) return usageError(con, "--help is taken alone");
    return produce(con, false, [&] {
      console::print(con, app.help("sc1resize").c_str());
      return common::finishOutput(con, 0);
    });
  } catch (const CLI::CallForVersion& version) {
    if (arguments.size() != 1) return usageError(con, "--version is taken alone");
    return produce(con, false, [&] {
      console::printLine(con, version.what());
      return common::finishOutput(con, 0);
    });
  } catch (const CLI::ParseError& error) {
    return usageError(con, parseProblem(error) + optionSuggestion(app, arguments));
  }
  std::vector<std::string>().swap(arguments);
  Form form = formOf(g);
  if (std::string wrong = excludedOption(form, g); !wrong.empty()) return usageError(con, wrong);
  switch (form) {
    case LIST_FORM:
      return runList(con, a, g);
    case COMPARE_FORM:
      return runCompare(con, a, g);
    case APPLY_FORM:
      return runApply(con, a, g);
    case ENLARGE_FORM:
    case REDUCE_FORM:
      return runEdit(con, a, g);
    case NO_FORM:
      break;
  }
  return nothingToDo(con, a, g);
}

}  // namespace commandline
