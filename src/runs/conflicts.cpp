#include "runs/conflicts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "common/words.h"
#include "platform/files.h"
#include "runs/place_keys.h"

namespace runs {
namespace {

using edits::EditRequest;

using common::quoted;

using FileId = std::pair<uint64_t, uint64_t>;

// The identity of the file at path, when one can be opened there.
std::optional<FileId> identityOf(const std::string& path) {
  platform::Opened opened = platform::openForReading(path.c_str());
  if (!opened.ok()) return std::nullopt;
  platform::Descriptor fd(opened.fd);
  platform::FileState state{};
  if (platform::fileState(fd.get(), state) != 0) return std::nullopt;
  return std::make_pair(state.identity[0], state.identity[1]);
}

// What tells of two paths that lead to one name only as the file system of
// the folder compares names: nothing when they are the same name.
std::string oneNameThere(const Place& first, const std::string& firstPath, const Place& second,
                         const std::string& secondPath) {
  if (first.exact == second.exact) return "";
  const char* takes = second.match == platform::NameMatch::unknown ? " may take " : " takes ";
  return ": the file system of " + quoted(second.folder) + takes + quoted(firstPath) + " and " + quoted(secondPath) +
         " as one name";
}

// Whether two paths that the file system may take as one name are two files
// there already, each of its own, so that it does not.
bool twoFilesThere(const Place& first, const std::optional<FileId>& firstId, const Place& second,
                   const std::optional<FileId>& secondId) {
  return first.exact != second.exact && firstId && secondId && *firstId != *secondId;
}

// What to do about two outputs of one name: where the "_" names collide, a
// folder of their own takes each result under its input's own name.
std::string wayOut(const EditRequest& model) {
  if (model.inPlace || !model.folderToMake.empty()) return "";
  return "; --output-dir DIR writes each under its own name into DIR";
}

// The first index given each place, found by its key: held by a hash of the
// key, so that a run of many files holds no copy of each key's text; a key
// that shares its hash with another it differs from is held whole.
template <typename KeyOf>
class FirstOfEachPlace {
 public:
  explicit FirstOfEachPlace(KeyOf keyOf) : keyOf_(std::move(keyOf)) {}

  std::optional<size_t> find(const std::string& key) const {
    if (auto whole = whole_.find(key); whole != whole_.end()) return whole->second;
    auto hashed = hashed_.find(std::hash<std::string>{}(key));
    if (hashed != hashed_.end() && keyOf_(hashed->second) == key) return hashed->second;
    return std::nullopt;
  }
  // The first index given key, or index, when none was, as key's first.
  size_t emplace(const std::string& key, size_t index) {
    if (std::optional<size_t> first = find(key)) return *first;
    if (!hashed_.emplace(std::hash<std::string>{}(key), index).second) whole_.emplace(key, index);
    return index;
  }

 private:
  KeyOf keyOf_;
  std::map<size_t, size_t> hashed_;
  std::map<std::string, size_t> whole_;
};

}  // namespace

std::string conflictingFiles(const ManyEdits& run) {
  const std::vector<std::string>& inputs = run.inputs;
  // Of each name only its key is held; what tells of a clash is found again
  // for the two names that clash, so that a run of many files holds little
  // more a file than its names.
  PlaceKeys places;
  std::map<FileId, size_t> inputIds;
  std::vector<std::optional<FileId>> inputIdOf(run.size());
  FirstOfEachPlace inputPlaces([&](size_t at) { return places.of(inputs[at]).key; });
  for (size_t i = 0; i < run.size(); ++i) {
    const std::string& input = inputs[i];
    inputIdOf[i] = identityOf(input);
    Place here = places.of(input);
    if (size_t other = inputPlaces.emplace(here.key, i); other != i) {
      const std::string& otherInput = inputs[other];
      Place there = places.of(otherInput);
      bool sameId = inputIdOf[i] && inputIdOf[other] && *inputIdOf[i] == *inputIdOf[other];
      if (!twoFilesThere(there, inputIdOf[other], here, inputIdOf[i])) {
        return quoted(otherInput) + " and " + quoted(input) + " name the same file" +
               (sameId ? "" : oneNameThere(there, otherInput, here, input));
      }
    }
    if (!inputIdOf[i]) continue;
    auto [seen, newId] = inputIds.emplace(*inputIdOf[i], i);
    if (!newId) return quoted(inputs[seen->second]) + " and " + quoted(input) + " name the same file";
  }
  // Each name written: whose, and whether it is where the original is kept.
  struct Written {
    size_t request;
    bool backup;
    const std::string& path(const ManyEdits& of) const { return backup ? of.backupOf(request) : of.outputs[request]; }
    size_t code() const { return 2 * request + (backup ? 1 : 0); }
    static Written of(size_t code) { return {code / 2, code % 2 == 1}; }
  };
  FirstOfEachPlace outputs([&](size_t code) { return places.of(Written::of(code).path(run)).key; });
  for (size_t i = 0; i < run.size(); ++i) {
    std::vector<Written> written;
    if (!run.model.inPlace) written.push_back({i, false});
    if (!run.backupOf(i).empty()) written.push_back({i, true});
    for (const Written& each : written) {
      const std::string& path = each.path(run);
      Place now = places.of(path);
      std::optional<FileId> nowId = identityOf(path);
      if (size_t first = outputs.emplace(now.key, each.code()); first != each.code()) {
        Written other = Written::of(first);
        const std::string& beforePath = other.path(run);
        Place before = places.of(beforePath);
        if (!twoFilesThere(before, identityOf(beforePath), now, nowId)) {
          return quoted(inputs[other.request]) + " and " + quoted(inputs[i]) + " would both be written to " +
                 quoted(path) + oneNameThere(before, beforePath, now, path) + wayOut(run.model);
        }
      }
      std::optional<size_t> taken;
      std::string tell;
      if (std::optional<size_t> input = inputPlaces.find(now.key)) {
        size_t at = *input;
        Place there = places.of(inputs[at]);
        if (!twoFilesThere(there, inputIdOf[at], now, nowId)) {
          taken = at;
          tell = oneNameThere(there, inputs[at], now, path);
        }
      }
      if (nowId) {
        if (auto found = inputIds.find(*nowId); found != inputIds.end()) {
          taken = found->second;
          tell = "";
        }
      }
      if (taken && *taken != i) {
        return "the output of " + quoted(inputs[i]) + " would be " + quoted(path) + ", which is the input " +
               quoted(inputs[*taken]) + tell;
      }
    }
  }
  return "";
}

}  // namespace runs
