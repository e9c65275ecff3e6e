#include "listings/compare.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/form_status.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/selected_records.h"
#include "common/walk.h"
#include "listings/scenery_file.h"
#include "pictures/map.h"
#include "platform/files.h"
#include "scenery/layout.h"

namespace listings {
namespace {

using console::printFormat;
using pictures::MapNote;
using pictures::MapNotes;
using Json = nlohmann::ordered_json;

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One thing that differs: a field of an object, or of the file.
struct FieldChange {
  const char* field;  // as the tsv and json name it
  Json oldValue;      // null where a file does not have it
  Json newValue;
  std::string oldText;  // as the tsv shows it
  std::string newText;
};

Json orNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::string tsvText(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return dumpJson(value);
}

FieldChange change(const char* field, Json oldValue, Json newValue) {
  std::string oldText = tsvText(oldValue), newText = tsvText(newValue);
  return {field, std::move(oldValue), std::move(newValue), oldText, newText};
}

// Prints the differences as they are found, in one of three formats; the
// documents stay whole however the run ends.
class DifferencePrinter {
 public:
  DifferencePrinter(console::Console& con, const CompareRequest& request) : con_(con), request_(request) {}

  // For a map, the differences are kept as notes for it instead.
  bool drawing() const { return request_.format == ListFormat::svg || request_.format == ListFormat::html; }

  void begin() {
    if (request_.plan) {
      // Named as the listing names its columns, for the plan to be read as one is.
      printFormat(con_,
                  "type\ttype_name\tnumber\toffset\tscale_code\trange\tkind_code\tposition_a_raw\tposition_b_raw\n");
    } else if (drawing()) {
      notes.oldPath = request_.oldPath;
    } else if (request_.format == ListFormat::json) {
      Json frame{{"old", request_.oldPath}, {"new", request_.newPath}, {"differences", Json::array()}};
      std::string text = dumpJson(frame);
      printFormat(con_, "%s", text.substr(0, text.rfind("[]") + 1).c_str());
    } else if (request_.format == ListFormat::tsv) {
      printFormat(con_, "type\ttype_name\tnumber\tfield\told\tnew\n");
    }
    begun_ = true;
  }

  // One line of the text form; rows of the others. type 0 for the file itself.
  void print(int type, const char* typeName, int64_t number, const std::string& line,
             const std::vector<FieldChange>& changes) {
    if (request_.plan) return;  // a plan holds the sizes changed alone, by planRow
    if (drawing()) {
      if (type == 0 || number == 0) return;  // the file's own, which the map does not show
      MapNote note{type, number, MapNote::Kind::changed, "", false, 0, 0};
      if (changes.size() == 1 && std::string_view(changes[0].field) == "present") {
        note.kind = changes[0].oldValue.get<bool>() ? MapNote::Kind::removed : MapNote::Kind::added;
      }
      // The line's words after the object's name.
      size_t words = line.find("  ");
      note.text = words == std::string::npos ? "" : line.substr(words + 2);
      notes.notes.push_back(std::move(note));
      return;
    }
    if (request_.format == ListFormat::text) {
      printFormat(con_, "%s\n", line.c_str());
      return;
    }
    for (const FieldChange& c : changes) {
      if (request_.format == ListFormat::tsv) {
        printFormat(con_, "%s\t%s\t%s\t%s\t%s\t%s\n", type ? std::to_string(type).c_str() : "",
                    typeName ? typeName : "", number ? std::to_string(number).c_str() : "", c.field, c.oldText.c_str(),
                    c.newText.c_str());
        continue;
      }
      Json row{{"type", type ? Json(type) : Json(nullptr)},
               {"type_name", typeName ? Json(typeName) : Json(nullptr)},
               {"number", number ? Json(number) : Json(nullptr)},
               {"field", c.field},
               {"old", c.oldValue},
               {"new", c.newValue}};
      printFormat(con_, "%s\n%s", rows_ == 0 ? "" : ",", dumpJson(row).c_str());
      ++rows_;
    }
  }

  // The row of a plan for an object whose ScaleCode or range newer gives
  // another value than older, the record at offset in the older file: its
  // place there, where another version holds it too, and the newer values.
  void planRow(int type, const scenery::ObjectTypeEntry& entry, int64_t number, int64_t offset,
               scenery::ConstRecordBytes older, scenery::ConstRecordBytes newer) {
    if (!request_.plan) return;
    auto code = scenery::scaleCode(newer, entry);
    auto range = scenery::range(newer);
    auto a = scenery::positionA(older, entry), b = scenery::positionB(older, entry);
    auto kind = type == scenery::BUILDING_TYPE ? scenery::buildingKind(older) : std::nullopt;
    auto text = [](auto value) { return value ? std::to_string(*value) : std::string(); };
    printFormat(con_, "%d\t%s\t%lld\t%lld\t%s\t%s\t%s\t%s\t%s\n", type, entry.typeName, static_cast<long long>(number),
                static_cast<long long>(offset), text(code).c_str(), text(range).c_str(), text(kind).c_str(),
                text(a).c_str(), text(b).c_str());
  }

  // Where an object that only the older file holds was, for its note.
  void placeRemoved(const common::ListedRecord& listed) {
    if (!drawing() || notes.notes.empty()) return;
    MapNote& note = notes.notes.back();
    auto a = scenery::positionA(listed.record, listed.entry), b = scenery::positionB(listed.record, listed.entry);
    note.text = pictures::mapObjectText(listed);
    if (!a || !b) return;
    note.placed = true;
    note.a = *a;
    note.b = *b;
  }

  void end(int64_t changed, int64_t onlyOld, int64_t onlyNew, bool same) {
    if (!begun_) return;
    begun_ = false;
    if (drawing() || request_.plan) return;
    if (request_.format == ListFormat::text) {
      if (same) {
        printFormat(con_, "%s and %s hold the same objects with the same bytes\n", request_.oldPath.c_str(),
                    request_.newPath.c_str());
      } else {
        printFormat(con_, "%s -> %s: %lld %s, %lld only in %s, %lld only in %s\n", request_.oldPath.c_str(),
                    request_.newPath.c_str(), static_cast<long long>(changed),
                    changed == 1 ? "object differs" : "objects differ", static_cast<long long>(onlyOld),
                    request_.oldPath.c_str(), static_cast<long long>(onlyNew), request_.newPath.c_str());
      }
    } else if (request_.format == ListFormat::json) {
      Json summary{{"objects_differing", changed}, {"only_in_old", onlyOld}, {"only_in_new", onlyNew}, {"same", same}};
      std::string text = dumpJson(summary);
      printFormat(con_, "\n],%s\n", text.substr(1).c_str());
    }
  }

  // After a failure: the json document closed, without the summary it cannot give.
  void abandon() {
    if (begun_ && request_.format == ListFormat::json && !request_.plan) printFormat(con_, "\n]}\n");
    begun_ = false;
  }

  MapNotes notes;

 private:
  console::Console& con_;
  const CompareRequest& request_;
  bool begun_ = false;
  size_t rows_ = 0;
};

enum class Found { absent, ok, damaged, cutOff };

const char* foundName(Found found) {
  switch (found) {
    case Found::absent:
      return "absent";
    case Found::ok:
      return "ok";
    case Found::damaged:
      return "damaged";
    case Found::cutOff:
      return "cut_off";
  }
  return "";
}

Found meet(common::SectionWalk& walk, bool& ended) {
  if (ended || !walk.next()) {
    ended = true;
    return Found::absent;
  }
  if (!walk.canStep()) return Found::damaged;
  if (!walk.wholeInFile()) return Found::cutOff;
  return Found::ok;
}

std::string hexByte(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

class Comparison {
 public:
  Comparison(console::Console& con, const CompareRequest& request, SceneryFile& oldFile, SceneryFile& newFile,
             DifferencePrinter& printer)
      : con_(con), request_(request), old_(oldFile), new_(newFile), printer_(printer) {}

  // Returns false when a record runs past the end of a file.
  bool run() {
    if (old_.size != new_.size) {
      differs_ = true;
      printer_.print(0, nullptr, 0, "file length " + std::to_string(old_.size) + " -> " + std::to_string(new_.size),
                     {change("file_length", old_.size, new_.size)});
    }
    for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
      uint16_t oldOffset = old_.table[static_cast<size_t>(type)].sectionOffset;
      uint16_t newOffset = new_.table[static_cast<size_t>(type)].sectionOffset;
      if (oldOffset == newOffset) continue;
      differs_ = true;
      const char* name = old_.table[static_cast<size_t>(type)].typeName;
      printer_.print(type, name, 0,
                     std::string("section directory: ") + name + " section at " + std::to_string(oldOffset) + " -> " +
                         std::to_string(newOffset),
                     {change("section_offset", oldOffset, newOffset)});
    }
    bool whole = true;
    for (int type : common::EDITABLE_TYPES) whole = compareSection(type) && whole;
    if (!differs_ && whole) compareAllBytes();
    return whole;
  }

  int64_t changed = 0, onlyOld = 0, onlyNew = 0;
  bool differs() const { return differs_; }
  // The first file found cut off by its end, or empty, and where it ends.
  const std::string& cutOffIn() const { return cutOffIn_; }
  const std::string& cutOffPlace() const { return cutOffPlace_; }

 private:
  bool cutOff(const std::string& path, const common::SectionWalk& walk, int type, const char* typeName) {
    if (cutOffIn_.empty()) {
      cutOffIn_ = path;
      cutOffPlace_ = common::cutOffPlace(walk, type, typeName);
    }
    return false;
  }

  bool compareSection(int type) {
    const scenery::ObjectTypeEntry& entry = old_.table[static_cast<size_t>(type)];
    common::SectionWalk oldWalk(con_, old_.stream.get(), request_.oldPath, entry.sectionOffset);
    common::SectionWalk newWalk(con_, new_.stream.get(), request_.newPath,
                                new_.table[static_cast<size_t>(type)].sectionOffset);
    bool oldEnded = false, newEnded = false;
    while (true) {
      Found inOld = meet(oldWalk, oldEnded);
      Found inNew = meet(newWalk, newEnded);
      if (inOld == Found::absent && inNew == Found::absent) return true;
      int64_t number = inOld != Found::absent ? oldWalk.number() : newWalk.number();
      std::string object = common::objectLabel(type, number, entry.typeName);
      if (inOld == Found::absent || inNew == Found::absent) {
        bool old = inNew == Found::absent;
        (old ? onlyOld : onlyNew) += 1;
        report(type, entry, number,
               object + "  only in " + (old ? request_.oldPath : request_.newPath) +
                   (inOld == Found::cutOff || inNew == Found::cutOff ? ", cut off by its end" : ""),
               {change("present", old, !old)});
        if (old && inOld == Found::ok && printer_.drawing()) {
          printer_.placeRemoved({type, entry, oldWalk, common::RecordState::ok, oldWalk.readRecord()});
        }
        if ((old ? inOld : inNew) == Found::cutOff) {
          return cutOff(old ? request_.oldPath : request_.newPath, old ? oldWalk : newWalk, type, entry.typeName);
        }
        if ((old ? inOld : inNew) == Found::damaged) return true;
        (old ? oldWalk : newWalk).step();
        continue;
      }
      if (inOld != Found::ok || inNew != Found::ok) {
        // A damaged record ends its section, and a cut-off one the file.
        std::vector<FieldChange> changes;
        std::string line = object;
        if (inOld != inNew) {
          changes.push_back(change("state", foundName(inOld), foundName(inNew)));
          line += std::string("  state ") + foundName(inOld) + " -> " + foundName(inNew);
        }
        // A length word cut off by the end of the file gives no length to compare.
        if (!oldWalk.lengthCut() && !newWalk.lengthCut() && oldWalk.length() != newWalk.length()) {
          changes.push_back(change("length", oldWalk.length(), newWalk.length()));
          line += "  length " + std::to_string(oldWalk.length()) + " -> " + std::to_string(newWalk.length());
        }
        if (!changes.empty()) {
          ++changed;
          report(type, entry, number, line, changes);
        }
        if (inOld == Found::cutOff) return cutOff(request_.oldPath, oldWalk, type, entry.typeName);
        if (inNew == Found::cutOff) return cutOff(request_.newPath, newWalk, type, entry.typeName);
        return true;
      }
      compareRecords(type, entry, number, static_cast<int64_t>(oldWalk.position()), object, oldWalk.readRecord(),
                     newWalk.readRecord());
      oldWalk.step();
      newWalk.step();
    }
  }

  void report(int type, const scenery::ObjectTypeEntry& entry, int64_t number, const std::string& line,
              const std::vector<FieldChange>& changes) {
    differs_ = true;
    printer_.print(type, entry.typeName, number, line, changes);
  }

  void compareRecords(int type, const scenery::ObjectTypeEntry& entry, int64_t number, int64_t recordOffset,
                      const std::string& object, scenery::ConstRecordBytes a, scenery::ConstRecordBytes b) {
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return;
    std::vector<FieldChange> changes;
    std::string line = object;
    // Offsets of the bytes that a named field covers, so that the rest are told apart.
    std::vector<bool> named(std::max(a.size(), b.size()), false);
    auto cover = [&](size_t offset, size_t width) {
      for (size_t i = offset; i < offset + width && i < named.size(); ++i) named[i] = true;
    };
    cover(0, scenery::RECORD_HEADER_SIZE);
    if (a.size() != b.size()) {
      changes.push_back(change("length", a.size(), b.size()));
      line += "  length " + std::to_string(a.size()) + " -> " + std::to_string(b.size());
    }
    auto scaleA = scenery::scaleCode(a, entry), scaleB = scenery::scaleCode(b, entry);
    cover(static_cast<size_t>(entry.scaleCodeOffset), 1);
    if (scaleA != scaleB) {
      auto text = [](std::optional<uint8_t> v) { return v ? std::to_string(*v) : std::string("none"); };
      changes.push_back(
          change("scale_code", scaleA ? Json(*scaleA) : Json(nullptr), scaleB ? Json(*scaleB) : Json(nullptr)));
      line += "  ScaleCode " + text(scaleA) + " -> " + text(scaleB);
    }
    auto rangeA = scenery::range(a), rangeB = scenery::range(b);
    cover(scenery::RANGE_OFFSET, 2);
    if (rangeA != rangeB) {
      auto text = [](std::optional<uint16_t> v) { return v ? std::to_string(*v) : std::string("none"); };
      auto miles = [](std::optional<uint16_t> v) { return v ? common::rangeMilesText(*v) : std::string("none"); };
      changes.push_back(
          change("range", rangeA ? Json(*rangeA) : Json(nullptr), rangeB ? Json(*rangeB) : Json(nullptr)));
      FieldChange nm = change("range_nm", rangeA ? Json(common::rangeMiles(*rangeA)) : Json(nullptr),
                              rangeB ? Json(common::rangeMiles(*rangeB)) : Json(nullptr));
      nm.oldText = rangeA ? miles(rangeA) : "";
      nm.newText = rangeB ? miles(rangeB) : "";
      changes.push_back(nm);
      line +=
          "  range " + text(rangeA) + " -> " + text(rangeB) + " (" + miles(rangeA) + " -> " + miles(rangeB) + " nm)";
    }
    // Of an object the newer file sizes otherwise, where both hold the fields.
    if ((scaleA != scaleB || rangeA != rangeB) && scaleB && rangeB)
      printer_.planRow(type, entry, number, recordOffset, a, b);
    auto position = [&](const char* field, const char* words, std::optional<int32_t> pa, std::optional<int32_t> pb,
                        size_t offset) {
      cover(offset, 4);
      if (pa == pb) return;
      auto text = [](std::optional<int32_t> v) {
        return v ? std::optional(console::formatFourDecimals(common::positionDisplayValue(*v))) : std::nullopt;
      };
      changes.push_back(change(field, orNull(text(pa)), orNull(text(pb))));
      line += std::string("  ") + words + " " + text(pa).value_or("none") + " -> " + text(pb).value_or("none");
    };
    size_t at = static_cast<size_t>(entry.positionOffset);
    position("position_a", "position A", scenery::positionA(a, entry), scenery::positionA(b, entry), at);
    position("position_b", "position B", scenery::positionB(a, entry), scenery::positionB(b, entry),
             at + scenery::POSITION_B_DISTANCE);
    if (type == scenery::BUILDING_TYPE) {
      auto kindA = scenery::buildingKind(a), kindB = scenery::buildingKind(b);
      cover(scenery::BUILDING_KIND_OFFSET, 1);
      if (kindA != kindB) {
        auto text = [](std::optional<int8_t> v) { return v ? common::buildingKindText(*v) : std::string("none"); };
        changes.push_back(
            change("kind_code", kindA ? Json(*kindA) : Json(nullptr), kindB ? Json(*kindB) : Json(nullptr)));
        line += "  kind " + text(kindA) + " -> " + text(kindB);
      }
    }
    bool libraryA = scenery::isLibraryObject(a), libraryB = scenery::isLibraryObject(b);
    if (libraryA != libraryB) {
      cover(scenery::LIBRARY_TAG_OFFSET, scenery::LIBRARY_TAG_SIZE);
      changes.push_back(change("library", libraryA, libraryB));
      line += std::string("  library tag ") + (libraryA ? "yes" : "no") + " -> " + (libraryB ? "yes" : "no");
    }
    std::string offsets, oldBytes, newBytes;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (named[i] || a[i] == b[i]) continue;
      std::string place = std::to_string(i);
      offsets += (offsets.empty() ? "" : ", ") + place;
      oldBytes += (oldBytes.empty() ? "" : " ") + place + ":" + hexByte(a[i]);
      newBytes += (newBytes.empty() ? "" : " ") + place + ":" + hexByte(b[i]);
    }
    if (!offsets.empty()) {
      changes.push_back(change("other_bytes", oldBytes, newBytes));
      line += "  other bytes at " + offsets;
    }
    ++changed;
    report(type, entry, number, line, changes);
  }

  // Files whose objects all agree may still differ elsewhere, as cmp would see.
  void compareAllBytes() {
    constexpr size_t CHUNK = 64 * 1024;
    std::vector<uint8_t> oldBytes(CHUNK), newBytes(CHUNK);
    int oldFd = fileno(old_.stream.get()), newFd = fileno(new_.stream.get());
    for (int64_t at = 0; at < old_.size; at += static_cast<int64_t>(CHUNK)) {
      size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(CHUNK), old_.size - at));
      if (!readWhole(oldFd, request_.oldPath, at, oldBytes.data(), want) ||
          !readWhole(newFd, request_.newPath, at, newBytes.data(), want)) {
        return;
      }
      for (size_t i = 0; i < want; ++i) {
        if (oldBytes[i] == newBytes[i]) continue;
        int64_t offset = at + static_cast<int64_t>(i);
        differs_ = true;
        printer_.print(
            0, nullptr, 0,
            "bytes outside the objects' records differ, the first at file position " + std::to_string(offset),
            {change("other_file_bytes", offset, offset)});
        return;
      }
    }
  }

  bool readWhole(int fd, const std::string& path, int64_t at, uint8_t* data, size_t size) {
    for (size_t got = 0; got < size;) {
      int error = 0;
      int64_t n = platform::readAt(fd, at + static_cast<int64_t>(got), data + got, size - got, error);
      if (n < 0) common::endWithIoError(con_, path, "Read error:", {false, error});
      if (n == 0) {
        common::endWithEarlyEnd(con_, path,
                                "it ends at offset " + std::to_string(at + static_cast<int64_t>(got)) +
                                    ", short of the length it had when the comparison began");
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

  console::Console& con_;
  const CompareRequest& request_;
  SceneryFile& old_;
  SceneryFile& new_;
  DifferencePrinter& printer_;
  bool differs_ = false;
  std::string cutOffIn_;
  std::string cutOffPlace_;
};

int compare(console::Console& con, const CompareRequest& request, DifferencePrinter& printer) {
  SceneryFile oldFile, newFile;
  if (!openSceneryFile(con, request.oldPath, oldFile) || !openSceneryFile(con, request.newPath, newFile)) {
    return common::STATUS_SYSTEM_ERROR;
  }
  printer.begin();
  Comparison comparison(con, request, oldFile, newFile, printer);
  bool whole = comparison.run();
  printer.end(comparison.changed, comparison.onlyOld, comparison.onlyNew, !comparison.differs() && whole);
  if (printer.drawing()) {
    // The map of the newer file, every object of it, with the notes.
    common::Selection everything;
    for (int type : common::EDITABLE_TYPES) common::addObject(everything, std::to_string(type));
    std::FILE* stream = newFile.stream.get();
    bool drawn = request.format == ListFormat::svg
                     ? pictures::writeMap(con, stream, request.newPath, newFile.table, everything, &printer.notes)
                     : pictures::writeMapPage(con, stream, request.newPath, newFile.table, everything, &printer.notes);
    whole = whole && drawn;
  }
  if (!whole) {
    // Cut off in the comparison, or else in the map of the newer file.
    if (comparison.cutOffIn().empty())
      common::endWithEarlyEnd(con, request.newPath, common::fileLengthText(newFile.size));
    common::endWithEarlyEnd(con, comparison.cutOffIn(), comparison.cutOffPlace());
  }
  return comparison.differs() ? common::STATUS_DIFFERENT : common::STATUS_DONE;
}

}  // namespace

int compareFiles(console::Console& con, const CompareRequest& request) {
  DifferencePrinter printer(con, request);
  return common::runForm(
      con, [&] { return compare(con, request, printer); }, [&] { printer.abandon(); });
}

}  // namespace listings
