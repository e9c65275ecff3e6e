// A fresh folder under the system's temporary folder, removed with its contents.
#pragma once

#include <string>
#include <vector>

#include "scenery_image.h"

namespace testsupport {

class TempDir {
 public:
  TempDir();
  // Under parent instead, for a test that needs a particular file system.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool exists(const std::string& name) const;
  void remove(const std::string& name) const;
  void write(const std::string& name, const sceneryimage::Bytes& bytes) const;
  sceneryimage::Bytes read(const std::string& name) const;

 private:
  std::string path_;
};

// The names in folder that start with a dot: files being made, kept aside.
std::vector<std::string> hiddenEntries(const std::string& folder);

}  // namespace testsupport
