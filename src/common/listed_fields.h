// The names a listing gives its fields, which a plan reads back: a listing fed
// back is a plan.
#pragma once

namespace common {

// The fields of one listed object, in the order of the tsv columns, and the
// keys of the json document that holds them. The raw positions, the stored
// values exactly, come last, so that the columns before them stay where they were.
inline constexpr const char* LISTED_FIELDS[] = {
    "type",  "type_name", "number",     "offset",     "length",    "state",     "library",        "scale_code",
    "range", "range_nm",  "position_b", "position_a", "kind_code", "kind_name", "position_a_raw", "position_b_raw"};
inline constexpr char LISTING_FILE_KEY[] = "file";
// The file's name as bytes in hex, beside it, where the name is no UTF-8.
inline constexpr char LISTING_FILE_HEX_KEY[] = "file_hex";
inline constexpr char LISTING_OBJECTS_KEY[] = "objects";

}  // namespace common
