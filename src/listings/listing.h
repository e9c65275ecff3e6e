// The read-only listings of a scenery file's objects, for people and for
// programs; the svg and html formats are the pictures' maps.
#pragma once

#include <string>

#include "common/selection.h"
#include "console/console.h"

namespace listings {

enum class ListFormat { text, tsv, json, svg, html };

struct ListRequest {
  std::string path;  // with ".sc1"
  ListFormat format = ListFormat::text;
  // What to list; a type without ranges is not listed.
  common::Selection selection;
};

// Prints the selected objects of every editable type in the file, in the order
// and with the numbers that the dialogue's walk gives them. Opens the file for
// reading only and writes nothing. Returns the exit status: 1 when the
// selection names a number past the end of its section.
int listObjects(console::Console& con, const ListRequest& request);

}  // namespace listings
