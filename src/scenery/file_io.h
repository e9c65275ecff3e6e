// Whole reads and writes on scenery files, with what went wrong when they fail.
#pragma once

#include <cstddef>
#include <cstdio>

namespace scenery {

// ok, or the errno of the failure; errorNumber 0 on failure means the file ended
// before all bytes arrived, which no system error describes.
struct IoStatus {
  bool ok;
  int errorNumber;
};

// The description to show for a failed status.
const char* describe(IoStatus status);

// Reads exactly size bytes.
IoStatus readFully(std::FILE* stream, void* data, size_t size);

// Writes exactly size bytes and pushes them through to the file.
IoStatus writeFully(std::FILE* stream, const void* data, size_t size);

}  // namespace scenery
