#include "runs/conflicts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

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

// The first of the items given each place, found by its key: each item held
// as a hash of its key beside its code, sorted once all are added, so that a
// run of many files holds 16 bytes an item and no copy of each key's text;
// items whose hashes are one are told apart by their keys.
template <typename KeyOf>
class FirstOfEachPlace {
 public:
  FirstOfEachPlace(KeyOf keyOf, size_t count) : keyOf_(std::move(keyOf)) { items_.reserve(count); }

  void add(size_t code) { items_.emplace_back(std::hash<std::string>{}(keyOf_(code)), code); }
  void sort() { std::sort(items_.begin(), items_.end()); }
  // The lowest code added whose key is key.
  std::optional<size_t> first(const std::string& key) const {
    size_t hash = std::hash<std::string>{}(key);
    for (auto item = std::lower_bound(items_.begin(), items_.end(), std::make_pair(hash, size_t{0}));
         item != items_.end() && item->first == hash; ++item) {
      if (keyOf_(item->second) == key) return item->second;
    }
    return std::nullopt;
  }

 private:
  KeyOf keyOf_;
  std::vector<std::pair<size_t, size_t>> items_;
};

// The identity of each input that could be opened: 16 bytes and a bit an
// input, where an optional one would take 24.
class InputIds {
 public:
  explicit InputIds(const std::vector<std::string>& inputs) : ids_(inputs.size()), known_(inputs.size()) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (std::optional<FileId> id = identityOf(inputs[i])) {
        ids_[i] = *id;
        known_[i] = true;
      }
    }
  }
  size_t size() const { return ids_.size(); }
  bool known(size_t i) const { return known_[i]; }
  // Of an input whose identity is known.
  const FileId& id(size_t i) const { return ids_[i]; }
  std::optional<FileId> operator[](size_t i) const {
    if (!known_[i]) return std::nullopt;
    return ids_[i];
  }

 private:
  std::vector<FileId> ids_;
  std::vector<bool> known_;
};

// The first input of each identity: the inputs that have one, by identity
// and then by index, 8 bytes an input.
class FirstOfEachIdentity {
 public:
  explicit FirstOfEachIdentity(const InputIds& ids) : ids_(ids) {
    size_t count = 0;
    for (size_t i = 0; i < ids.size(); ++i) count += ids.known(i) ? 1 : 0;
    order_.reserve(count);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids.known(i)) order_.push_back(i);
    }
    std::sort(order_.begin(), order_.end(),
              [&](size_t a, size_t b) { return std::tie(ids.id(a), a) < std::tie(ids.id(b), b); });
  }
  std::optional<size_t> first(const FileId& id) const {
    auto at =
        std::lower_bound(order_.begin(), order_.end(), id, [&](size_t a, const FileId& b) { return ids_.id(a) < b; });
    if (at == order_.end() || ids_.id(*at) != id) return std::nullopt;
    return *at;
  }

 private:
  const InputIds& ids_;
  std::vector<size_t> order_;
};

}  // namespace

std::string conflictingFiles(const ManyEdits& run) {
  const std::vector<std::string>& inputs = run.inputs;
  // Of each name only its key is held; what tells of a clash is found again
  // for the two names that clash, so that a run of many files holds little
  // more a file than its names.
  PlaceKeys places;
  InputIds inputIdOf(inputs);
  FirstOfEachIdentity inputIds(inputIdOf);
  FirstOfEachPlace inputPlaces([&](size_t at) { return places.of(inputs[at]).key; }, run.size());
  for (size_t i = 0; i < run.size(); ++i) inputPlaces.add(i);
  inputPlaces.sort();
  for (size_t i = 0; i < run.size(); ++i) {
    const std::string& input = inputs[i];
    Place here = places.of(input);
    if (size_t other = *inputPlaces.first(here.key); other != i) {
      const std::string& otherInput = inputs[other];
      Place there = places.of(otherInput);
      bool sameId = inputIdOf.known(i) && inputIdOf.known(other) && inputIdOf.id(i) == inputIdOf.id(other);
      if (!twoFilesThere(there, inputIdOf[other], here, inputIdOf[i])) {
        return quoted(otherInput) + " and " + quoted(input) + " name the same file" +
               (sameId ? "" : oneNameThere(there, otherInput, here, input));
      }
    }
    if (!inputIdOf.known(i)) continue;
    if (size_t seen = *inputIds.first(inputIdOf.id(i)); seen != i) {
      return quoted(inputs[seen]) + " and " + quoted(input) + " name the same file";
    }
  }
  // Each name written: whose, and whether it is where the original is kept.
  struct Written {
    size_t request;
    bool backup;
    const std::string& path(const ManyEdits& of) const { return backup ? of.backupOf(request) : of.outputs[request]; }
    size_t code() const { return 2 * request + (backup ? 1 : 0); }
    static Written of(size_t code) { return {code / 2, code % 2 == 1}; }
  };
  auto writtenOf = [&](size_t i) {
    std::vector<Written> written;
    if (!run.model.inPlace) written.push_back({i, false});
    if (!run.backupOf(i).empty()) written.push_back({i, true});
    return written;
  };
  size_t writtenCount = 0;
  for (size_t i = 0; i < run.size(); ++i) writtenCount += writtenOf(i).size();
  FirstOfEachPlace outputs([&](size_t code) { return places.of(Written::of(code).path(run)).key; }, writtenCount);
  for (size_t i = 0; i < run.size(); ++i) {
    for (const Written& each : writtenOf(i)) outputs.add(each.code());
  }
  outputs.sort();
  for (size_t i = 0; i < run.size(); ++i) {
    for (const Written& each : writtenOf(i)) {
      const std::string& path = each.path(run);
      Place now = places.of(path);
      std::optional<FileId> nowId = identityOf(path);
      if (size_t first = *outputs.first(now.key); first != each.code()) {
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
      if (std::optional<size_t> input = inputPlaces.first(now.key)) {
        size_t at = *input;
        Place there = places.of(inputs[at]);
        if (!twoFilesThere(there, inputIdOf[at], now, nowId)) {
          taken = at;
          tell = oneNameThere(there, inputs[at], now, path);
        }
      }
      if (nowId) {
        if (std::optional<size_t> found = inputIds.first(*nowId)) {
          taken = *found;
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
