#include "commandline/exclusions.h"

#include <vector>

namespace commandline {
namespace {

// Options that the forms in forms do not take, and the words that refuse one;
// "%s" in them is the option's name. Rows are tried in order, so that the first
// problem told is the same whatever else is wrong.
struct Exclusion {
  unsigned forms;
  std::vector<CLI::Option * Given::*> options;
  const char* problem;
};

const Exclusion EXCLUSIONS[] = {
    {LIST_FORM,
     {&Given::compare, &Given::enlarge, &Given::reduce, &Given::apply, &Given::range, &Given::output, &Given::outputDir,
      &Given::inPlace, &Given::force, &Given::dryRun, &Given::quiet},
     "%s cannot be used with --list"},
    {COMPARE_FORM,
     {&Given::enlarge, &Given::reduce, &Given::apply, &Given::range, &Given::output, &Given::outputDir, &Given::inPlace,
      &Given::force, &Given::dryRun, &Given::quiet, &Given::kind, &Given::within, &Given::near, &Given::radius,
      &Given::select, &Given::jobs},
     "%s cannot be used with --compare"},
    {APPLY_FORM,
     {&Given::enlarge, &Given::reduce, &Given::range, &Given::kind, &Given::within, &Given::near, &Given::radius,
      &Given::select, &Given::jobs},
     "%s cannot be used with --apply"},
    {ENLARGE_FORM, {&Given::reduce}, "--enlarge and --reduce cannot be used together"},
    {ENLARGE_FORM | REDUCE_FORM, {&Given::compare, &Given::apply}, "%s cannot be used with --enlarge or --reduce"},
    {NO_FORM, {&Given::format}, "%s is only taken with --list, --compare or an edit"},
    {LIST_FORM | COMPARE_FORM | ENLARGE_FORM | REDUCE_FORM | NO_FORM, {&Given::match}, "%s is only taken with --apply"},
    {REDUCE_FORM | NO_FORM, {&Given::range}, "%s is only taken with --enlarge"},
    {NO_FORM,
     {&Given::kind, &Given::within, &Given::near, &Given::radius},
     "%s is only taken with --enlarge, --reduce or --list"},
    {NO_FORM,
     {&Given::output, &Given::outputDir, &Given::inPlace, &Given::force, &Given::dryRun, &Given::quiet, &Given::select,
      &Given::jobs},
     "%s is only taken with --enlarge, --reduce or --apply"},
};

}  // namespace

Form formOf(const Given& g) {
  if (g.list->count() > 0) return LIST_FORM;
  if (g.compare->count() > 0) return COMPARE_FORM;
  if (g.enlarge->count() > 0) return ENLARGE_FORM;
  if (g.reduce->count() > 0) return REDUCE_FORM;
  if (g.apply->count() > 0) return APPLY_FORM;
  return NO_FORM;
}

std::string excludedOption(Form form, const Given& g) {
  for (const Exclusion& exclusion : EXCLUSIONS) {
    if ((exclusion.forms & form) == 0) continue;
    for (CLI::Option* Given::*member : exclusion.options) {
      CLI::Option* option = g.*member;
      if (option->count() == 0) continue;
      std::string problem = exclusion.problem;
      if (size_t name = problem.find("%s"); name != std::string::npos) problem.replace(name, 2, option->get_name());
      return problem;
    }
  }
  return "";
}

}  // namespace commandline
