/*
 * Makes a uniquely named folder on construction and deletes it with its contents on destruction;
 * the members between reach its entries through file().
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = (std::filesystem::path(parent) / "sc1resize-test-XXXXXX").string();
  // mkdtemp writes the chosen letters over the X's in pattern's own buffer, so path_ can be set
  // only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw, which in a destructor would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

// A name that is not there is no error.
void TempDir::remove(const std::string& name) const { std::filesystem::remove(file(name)); }

void TempDir::write(const std::string& name, const sceneryimage::Bytes& bytes) const {
  sceneryimage::writeFile(file(name), bytes);
}

sceneryimage::Bytes TempDir::read(const std::string& name) const { return sceneryimage::readFile(file(name)); }

std::vector<std::string> hiddenEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

}  // namespace testsupport
