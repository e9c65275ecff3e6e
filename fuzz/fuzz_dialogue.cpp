// Runs the whole dialogue over one fuzz input: the answers typed, then a zero
// byte, then the scenery file they are typed against.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "editor/session.h"
#include "scenery_image.h"

namespace {

// A folder short enough that both paths made from it fit the name question's
// 19 characters: "/tmp/abcdef/F.sc1" and "/tmp/abcdef/F_.sc1".
std::string folder;
std::string inputPath;
std::string outputPath;
std::FILE* sink = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_dialogue: %s\n", what);
  std::abort();
}

void removeFolder() {
  std::remove(outputPath.c_str());
  std::remove(inputPath.c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/XXXXXX";
  if (!mkdtemp(name)) fail("cannot make a folder under /tmp");
  folder = name;
  inputPath = folder + "/F.sc1";
  outputPath = folder + "/F_.sc1";
  sink = std::fopen("/dev/null", "w");
  if (!sink) fail("cannot open /dev/null");
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* split = std::memchr(bytes, 0, size);
  size_t scriptSize = split ? static_cast<size_t>(static_cast<const char*>(split) - bytes) : size;
  // The name is always this file's, so that no answer can reach another path.
  std::string script = folder + "/F\n" + std::string(bytes, scriptSize);
  std::string image = split ? std::string(bytes + scriptSize + 1, size - scriptSize - 1) : std::string();

  std::FILE* file = std::fopen(inputPath.c_str(), "wb");
  if (!file || std::fwrite(image.data(), 1, image.size(), file) != image.size() || std::fclose(file) != 0) {
    fail("cannot write the scenery file");
  }
  std::remove(outputPath.c_str());

  std::FILE* in = fmemopen(script.data(), script.size(), "r");
  if (!in) fail("fmemopen failed");
  console::Console con{in, sink, sink, false, false};
  editor::runEditor(con);
  std::fclose(in);

  if (sceneryimage::readFile(inputPath) != sceneryimage::Bytes(image.begin(), image.end())) {
    fail("the input file was changed");
  }
  // Every edit is made in place: a kept copy has the input's size.
  struct stat copy;
  if (stat(outputPath.c_str(), &copy) == 0 && static_cast<size_t>(copy.st_size) != image.size()) {
    fail("the copy's size differs from the input's");
  }
  return 0;
}
