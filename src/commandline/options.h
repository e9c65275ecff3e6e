// The options of the command line, as CLI11 fills them in, and which of them
// the parse found.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace commandline {

// What the options and the words that are none gave.
struct Arguments {
  std::string list;  // the word right after --list or joined to it, as earlier versions took its NAME
  std::string format;
  std::string enlarge;
  std::string reduce;
  std::string range;
  std::string output;
  std::vector<std::string> kinds;
  std::string within;
  std::string near;
  std::string radius;
  std::vector<std::string> compareJoined;  // the NAMEs joined to --compare, each time given (--compare=OLD)
  std::string outputDir;
  std::string inPlace;  // the backup's suffix, or empty
  std::string apply;
  std::string match;  // how --apply finds a row's object: "place", or empty for by offset
  bool force = false;
  bool dryRun = false;
  bool quiet = false;
  std::string name;
  std::vector<std::string> objects;
  std::vector<std::string> selects;
  std::string jobs;
};

// The options that the parse found, for the checks that CLI11 does not make.
struct Given {
  CLI::Option* list;
  CLI::Option* format;
  CLI::Option* enlarge;
  CLI::Option* reduce;
  CLI::Option* range;
  CLI::Option* output;
  CLI::Option* outputDir;
  CLI::Option* inPlace;
  CLI::Option* apply;
  CLI::Option* match;
  CLI::Option* force;
  CLI::Option* dryRun;
  CLI::Option* quiet;
  CLI::Option* kind;
  CLI::Option* within;
  CLI::Option* near;
  CLI::Option* radius;
  CLI::Option* compare;
  CLI::Option* name;
  CLI::Option* select;
  CLI::Option* jobs;
};

// Declares every option on app, each to fill its member of a.
Given declare(CLI::App& app, Arguments& a);

// The words of a mode (--list, --compare) in their order: those joined to
// the mode's flag first, then every word that is no option.
std::vector<std::string> modeWords(const std::vector<std::string>& joined, const Arguments& a, const Given& g);

}  // namespace commandline
