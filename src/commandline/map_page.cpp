#include "commandline/listing.h"

namespace commandline {

bool writeMapPage(console::Console& con, std::FILE* stream, const std::string& path,
                  const scenery::ObjectTypeTable& table, const Selection& selection) {
  return writeMap(con, stream, path, table, selection);
}

}  // namespace commandline
