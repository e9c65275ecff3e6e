#include "listings/scenery_file.h"

#include "output/naming.h"
#include "platform/files.h"

namespace listings {

bool openSceneryFile(console::Console& con, const std::string& path, SceneryFile& file) {
  platform::Opened opened = platform::openForReading(path.c_str());
  if (!opened.ok()) {
    common::reportOpenFailure(con, path.c_str(), opened, output::inputWayOut(path, opened));
    return false;
  }
  file.stream.reset(fdopen(opened.fd, "rb"));
  if (!file.stream) {
    platform::closeFile(opened.fd);
    console::reportSystemError(con, path.c_str());
    return false;
  }
  int error = 0;
  file.size = platform::fileSize(opened.fd, error);
  if (file.size < 0) common::endWithIoError(con, path, "Read error:", {false, error});
  scenery::IoStatus read = scenery::readSectionDirectory(file.stream.get(), file.table);
  if (!read.ok && read.errorNumber == 0) common::endWithEarlyEnd(con, path, common::directoryEndPlace(file.size));
  if (!read.ok) common::endWithIoError(con, path, "Read error:", read);
  return true;
}

}  // namespace listings
