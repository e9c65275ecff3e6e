// The read-only listings of a scenery file's objects, for people and for
// programs; the svg and html formats are the pictures' maps.
#pragma once

#include <string>

#include "common/selection.h"
#include "console/console.h"

namespace listings {

enum class ListFormat { text, tsv, json, svg, html };

// The fields of one listed object, in the order of the tsv columns, and the
// keys of the json document that holds them: a plan takes a listing fed back.
inline constexpr const char* LISTED_FIELDS[] = {"type",       "type_name",  "number",     "offset",   "length",
                                                "state",      "library",    "scale_code", "range",    "range_nm",
                                                "position_b", "position_a", "kind_code",  "kind_name"};
inline constexpr char LISTING_FILE_KEY[] = "file";
inline constexpr char LISTING_OBJECTS_KEY[] = "objects";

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
