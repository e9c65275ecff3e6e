#include "commandline/listing.h"

namespace commandline {

bool writeMapPage(console::Console& con, std::FILE* stream, const std::string& path,
                  const scenery::ObjectTypeTable& table, const Selection& selection, const MapNotes* notes) {
  return writeMap(con, stream, path, table, selection, notes);
}

}  // namespace commandline
