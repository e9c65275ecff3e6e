// The listings for programs: tsv and json read back and held against the text
// listing, and what they say of short, damaged and cut-off records.
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

const std::vector<std::string> FIELD_NAMES = {
    "type",  "type_name", "number",     "offset",     "length",    "state",     "library",        "scale_code",
    "range", "range_nm",  "position_b", "position_a", "kind_code", "kind_name", "position_a_raw", "position_b_raw"};

// The range in nautical miles as the text and tsv listings show it.
std::string milesText(double miles) {
  // Ample for a 16-bit range: the largest, 65535, is shown as 9064.32.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", miles);
  return text;
}

// Keeps empty parts, which stand for absent fields in a tsv line. Empty text gives no parts at
// all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports no empty part after a closing separator, so it is added here: "a\t\t" gives
  // "a" and "" from the loop and a last "" from this line. Without it, a row whose last column is
  // empty would come out one field short.
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// A tsv listing as one object per line, each field by its column's name.
std::vector<std::map<std::string, std::string>> parseTsv(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  EXPECT_FALSE(lines.empty());
  // The newline that ends the last row leaves an empty part behind it, which is no row.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  std::vector<std::string> header = split(lines[0], '\t');
  EXPECT_EQ(header, FIELD_NAMES);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = split(lines[i], '\t');
    EXPECT_EQ(fields.size(), header.size()) << lines[i];
    std::map<std::string, std::string> row;
    // Bounded by both lengths, so that a row with too few or too many fields fails the check above
    // without reading past either list.
    for (size_t f = 0; f < header.size() && f < fields.size(); ++f) row[header[f]] = fields[f];
    rows.push_back(row);
  }
  return rows;
}

// A json field as the tsv shows it.
std::string asTsv(const json& object, const std::string& field) {
  // The field must be present: the object is const, so the lookup cannot add a missing key as
  // null.
  const json& value = object[field];
  if (value.is_null()) return "";
  // Taken as it is, since dump() would put quotes around it.
  if (value.is_string()) return value.get<std::string>();
  if (field == "range_nm") return milesText(value.get<double>());
  // Whole numbers and booleans are left, and dump() writes them as the tsv does: 4660, true.
  return value.dump();
}

// The text listing's line for a listed object, made from the object's fields.
std::string textLine(const json& object) {
  // Knows the states ok, too_short and damaged. A cut_off record has no form here, which is why
  // expectFormatsAgree makes the text again only for a listing that succeeded.
  std::string number = std::to_string(object["number"].get<int>());
  std::string state = object["state"];
  // Must come before the other fields are read: a damaged record has null for its library flag,
  // and get<bool>() throws on null.
  if (state == "damaged") {
    return "  object " + number + ": damaged: its record at file position " +
           std::to_string(object["offset"].get<long>()) + " gives a length of " +
           std::to_string(object["length"].get<int>()) + " bytes";
  }
  std::vector<std::string> parts;
  // One test serves for both positions, as a record long enough for position_b also holds
  // position_a, which lies before it.
  if (!object["position_b"].is_null()) {
    parts.push_back(object["position_b"].get<std::string>() + ": " + object["position_a"].get<std::string>());
  }
  if (!object["scale_code"].is_null()) parts.push_back("ScaleCode " + std::to_string(object["scale_code"].get<int>()));
  if (!object["range"].is_null()) {
    parts.push_back("range " + std::to_string(object["range"].get<int>()) + " (" +
                    milesText(object["range_nm"].get<double>()) + " nm)");
  }
  if (!object["kind_code"].is_null()) {
    // A kind code without a name is still shown, by its number; for 60 the part reads "unknown
    // (kind code 60)".
    parts.push_back(object["kind_name"].is_null()
                        ? "unknown (kind code " + std::to_string(object["kind_code"].get<int>()) + ")"
                        : object["kind_name"].get<std::string>());
  }
  if (object["library"].get<bool>()) parts.push_back("library object");
  if (state == "too_short")
    parts.push_back("too short to change (" + std::to_string(object["length"].get<int>()) + " bytes)");
  std::string line = "  object " + number + ":";
  // One space follows the colon and two stand between parts, as in "  object 3: 16383.2501:
  // 16385.5001  ScaleCode 4".
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? " " : "  ") + parts[i];
  return line;
}

// The text listing made again from a json listing.
std::string textListing(const json& document) {
  // Fits a listing without a selection only: it writes a heading for each of the seven types,
  // where a selection shows just the sections it names. The map is walked by rising type number,
  // and objects within a type keep the order of the document.
  std::string text = "Objects in " + document["file"].get<std::string>() + "\n";
  const std::map<int, std::string> types = {{2, "Polygon"},  {3, "River"}, {4, "Road"},    {5, "Line"},
                                            {7, "Mountain"}, {8, "Gate"},  {9, "Building"}};
  for (const auto& [type, name] : types) {
    text += "\n" + std::to_string(type) + ": " + name + "\n";
    int count = 0;
    for (const json& object : document["objects"]) {
      if (object["type"] != type) continue;
      EXPECT_EQ(object["type_name"], name);
      text += textLine(object) + "\n";
      ++count;
    }
    if (count == 0) text += "  no objects\n";
  }
  return text;
}

// Runs the program on files in the test's own folder. The json listing serves as the reference:
// the text is made again from it and the tsv is compared with it field by field, so a difference
// in either shows up.
class Listing : public SceneryFolder {
 protected:
  // The same file listed in all three formats, each read back.
  void expectFormatsAgree(const std::string& name, int status) {
    RunResult text = runWith({"--list", name});
    RunResult tsv = runWith({"--list", name, "--format", "tsv"});
    // The options are joined with = here and given as separate arguments above, so both spellings
    // are tried.
    RunResult jsonRun = runWith({"--list=" + name, "--format=json"});
    EXPECT_EQ(text.exitStatus, status);
    EXPECT_EQ(tsv.exitStatus, status);
    EXPECT_EQ(jsonRun.exitStatus, status);
    // Errors must read the same in each format and stay out of the listing itself.
    EXPECT_EQ(tsv.err, text.err);
    EXPECT_EQ(jsonRun.err, text.err);

    json document = json::parse(jsonRun.out);  // throws, failing the test, unless it is whole
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.size(), 2u);
    EXPECT_EQ(document["file"], name + ".sc1");
    ASSERT_TRUE(document["objects"].is_array());
    for (const json& object : document["objects"]) {
      std::vector<std::string> keys;
      for (const auto& [key, value] : object.items()) keys.push_back(key);
      std::sort(keys.begin(), keys.end());
      // A copy, because FIELD_NAMES must keep its column order while the keys are compared sorted.
      std::vector<std::string> expected = FIELD_NAMES;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
    }
    if (status == 0) {
      EXPECT_EQ(textListing(document), text.out);
    }

    auto rows = parseTsv(tsv.out);
    // Stops here on a difference, since the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), document["objects"].size());
    for (size_t i = 0; i < rows.size(); ++i) {
      for (const std::string& field : FIELD_NAMES) {
        EXPECT_EQ(rows[i][field], asTsv(document["objects"][i], field)) << field << " of object " << i;
      }
    }
  }
};

TEST_F(Listing, AllFormatsSayTheSameOfTheExample) {
  expectFormatsAgree("FIELD", 0);
  json document = json::parse(runWith({"--list", "FIELD", "--format", "json"}).out);
  ASSERT_EQ(document["objects"].size(), 11u);
  const Bytes image = sceneryimage::makeExampleScenery();
  json building3 = document["objects"][8];
  EXPECT_EQ(building3, json::parse(R"({"type": 9, "type_name": "Building", "number": 3, "offset": )" +
                                   std::to_string(recordPosition(image, 9, 3)) +
                                   R"(, "length": 38, "state": "ok", "library": false, "scale_code": 4, "range": 4660,
                                   "range_nm": 644.54, "position_b": "16383.2501", "position_a": "16385.5001", "kind_code": 40,
                                   "kind_name": "Coniferous tree", "position_a_raw": 98304, "position_b_raw": -49152})"));
  // Fields absent from a type are null, and the library tag is told.
  json gate = document["objects"][5];
  EXPECT_EQ(gate["type"], 8);
  EXPECT_EQ(gate["library"], true);
  EXPECT_TRUE(gate["kind_code"].is_null());
  EXPECT_TRUE(gate["kind_name"].is_null());
}

TEST_F(Listing, ShortDamagedAndUnknownRecordsAgreeToo) {
  Bytes image = sceneryimage::makeScenery({
      {9,
       {makeRecord(9, {.length = 20, .buildingKind = 31}), makeRecord(9, {.buildingKind = 60}),
        makeRecord(9, {.length = 10}), Bytes{0x3E, 0x01, 0x00}, makeRecord(9, {})}},
      {2, {makeRecord(2, {.length = 3})}},
      {4, {makeRecord(4, {.length = 40, .libraryTag = true}), Bytes{0x3E, 0x00, 0x00}}},
  });
  dir.write("ODD.sc1", image);
  expectFormatsAgree("ODD", 0);
  json objects = json::parse(runWith({"--list", "ODD", "--format", "json"}).out)["objects"];
  std::vector<std::string> states;
  for (const json& object : objects)
    states.push_back(std::to_string(object["type"].get<int>()) + ":" + object["state"].get<std::string>());
  // The damaged record ends its section's listing.
  EXPECT_EQ(states, (std::vector<std::string>{"2:too_short", "4:ok", "4:damaged", "9:too_short", "9:ok", "9:too_short",
                                              "9:damaged"}));
  json damaged = objects[6];
  EXPECT_EQ(damaged["offset"], recordPosition(image, 9, 4));
  EXPECT_EQ(damaged["length"], 1);
  for (const char* field : {"library", "scale_code", "range", "range_nm", "position_b", "position_a", "kind_code",
                            "kind_name", "position_a_raw", "position_b_raw"}) {
    EXPECT_TRUE(damaged[field].is_null()) << field;
  }
  EXPECT_EQ(objects[4]["kind_code"], 60);
  EXPECT_TRUE(objects[4]["kind_name"].is_null());
  // Ten bytes hold the range but not a building's ScaleCode or kind.
  EXPECT_TRUE(objects[5]["scale_code"].is_null());
  EXPECT_EQ(objects[5]["range"], 4660);
  EXPECT_TRUE(objects[5]["kind_code"].is_null());
}

TEST_F(Listing, ACutOffRecordIsListedAndTheDocumentStaysWhole) {
  Bytes image = sceneryimage::makeExampleScenery();
  image.resize(image.size() - 5);  // the last building is cut off
  dir.write("CUT.sc1", image);
  for (const char* format : {"json", "tsv"}) {
    SCOPED_TRACE(format);
    RunResult r = runWith({"--list", "CUT", "--format", format});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err,
              "sc1resize: CUT.sc1: Read error: the file ended too early: it is 413 bytes long, and the record of 9:5 "
              "Building at offset 377 runs to 417\n");
  }
  expectFormatsAgree("CUT", 255);
  json objects = json::parse(runWith({"--list", "CUT", "--format", "json"}).out)["objects"];
  ASSERT_EQ(objects.size(), 11u);
  json cut = objects[10];
  EXPECT_EQ(cut["state"], "cut_off");
  EXPECT_EQ(cut["number"], 5);
  EXPECT_EQ(cut["offset"], recordPosition(image, 9, 5));
  EXPECT_EQ(cut["length"], 40);
  EXPECT_TRUE(cut["scale_code"].is_null());
  EXPECT_EQ(objects[9]["state"], "ok");
}

TEST_F(Listing, AnEmptyFileListIsAWholeDocument) {
  dir.write("EMPTY.sc1", sceneryimage::makeScenery({}));
  RunResult r = runWith({"--list", "EMPTY", "--format", "json"});
  EXPECT_EQ(r.exitStatus, 0);
  // An empty list, not a missing or null one, so that a reader can loop over it unconditionally.
  EXPECT_EQ(json::parse(r.out), json::parse(R"({"file": "EMPTY.sc1", "objects": []})"));
  RunResult tsv = runWith({"--list", "EMPTY", "--format", "tsv"});
  EXPECT_EQ(tsv.exitStatus, 0);
  EXPECT_EQ(split(tsv.out, '\n').size(), 2u);  // the header and the end of its line
}

TEST_F(Listing, AFileThatCannotBeOpenedPrintsNothing) {
  for (const char* format : {"text", "tsv", "json"}) {
    SCOPED_TRACE(format);
    RunResult r = runWith({"--list", "NOPE", "--format", format});
    EXPECT_EQ(r.exitStatus, 255);
    // Not even the tsv header or the opening of the json may be printed, so the file has to be
    // opened before the first output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sc1resize: NOPE.sc1: No such file or directory\n");
  }
}

TEST_F(Listing, ANameThatIsNotUtf8StaysValidJson) {
  if (testingWindowsProgram()) GTEST_SKIP() << "only POSIX names hold bytes that are no text; Windows names are UTF-16";
  // The byte FF occurs nowhere in UTF-8. The parser rejects a string that is not UTF-8, so parsing
  // the output is itself a check that the name was changed.
  std::string name = "F\xff";
  dir.write(name + ".sc1", sceneryimage::makeExampleScenery());
  RunResult r = runWith({"--list", name, "--format", "json"});
  EXPECT_EQ(r.exitStatus, 0);
  json document = json::parse(r.out);
  EXPECT_EQ(document["file"], "F\xef\xbf\xbd.sc1");  // the byte replaced by U+FFFD
}

// The objects a listing names, as TYPE:NUMBER, from its json form.
std::vector<std::string> listedObjects(const std::string& jsonText) {
  // Kept in the order of the listing, so that comparing with it checks the order as well as the
  // choice.
  std::vector<std::string> objects;
  json document = json::parse(jsonText);
  for (const json& object : document["objects"]) {
    objects.push_back(std::to_string(object["type"].get<int>()) + ":" + std::to_string(object["number"].get<int>()));
  }
  return objects;
}

TEST_F(Listing, ASelectionListsOnlyTheObjectsItNames) {
  struct Case {
    std::vector<std::string> args;  // after --list FIELD
    std::vector<std::string> listed;
  };
  // Selections add up: objects named twice are listed once, and the order is that of the file's
  // types and numbers, not of the arguments. Type names are taken in either case. Repeated --kind
  // options widen the choice; a building has one kind, so asking for both at once would list none.
  // A kind without a type picks among the buildings. Finding nothing for a whole type or a kind is
  // no error, and no selection at all lists the 11 objects.
  const Case cases[] = {
      {{"9:3"}, {"9:3"}},
      {{"9:2-4", "polygon:1"}, {"2:1", "9:2", "9:3", "9:4"}},
      {{"9:3", "9:1-3", "BUILDING:2"}, {"9:1", "9:2", "9:3"}},
      {{"road", "2:3"}, {"2:3", "4:1"}},
      {{"river"}, {}},
      {{"building", "--kind", "41", "--kind", "2"}, {"9:1", "9:3"}},
      {{"--kind", "automobile"}, {"9:4"}},
      {{"--kind", "windsock"}, {}},
      {{}, {"2:1", "2:2", "2:3", "4:1", "7:1", "8:1", "9:1", "9:2", "9:3", "9:4", "9:5"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--list", "FIELD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> withJson = args;
    withJson.push_back("--format");
    withJson.push_back("json");
    RunResult r = runWith(withJson);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(listedObjects(r.out), c.listed);
  }
  // The text form shows the sections selected, and says when one lists nothing.
  RunResult text = runWith({"--list", "FIELD", "9:3", "river"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out,
            "Objects in FIELD.sc1\n\n3: River\n  no objects\n\n9: Building\n"
            "  object 3: 16383.2501: 16385.5001  ScaleCode 4  range 4660 (644.54 nm)  Coniferous tree\n");
}

TEST_F(Listing, ASelectionPastTheEndIsRefusedBeforeAnythingIsListed) {
  // The second building gives a length of 2, too small to step over, so the third cannot be
  // reached although its bytes are in the file.
  Bytes image = sceneryimage::makeScenery(
      {{9, {makeRecord(9, {}), Bytes{0x3E, 0x02, 0x00}, makeRecord(9, {})}}, {2, {makeRecord(2, {})}}});
  dir.write("DAMAGED.sc1", image);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The message names the first object missing, not the end of the range: 9:4-8 with five
  // buildings fails on 6. A number behind a damaged record gets the message about the damage
  // instead, since the count of objects is not known there. Each case needs a file name and at
  // least one selection, because the trace below reads the first two arguments.
  const Case cases[] = {
      {{"FIELD", "9:6"}, 1, "sc1resize: 9:6: there is no object 6 of type Building in file FIELD.sc1; it holds 5\n"},
      {{"FIELD", "9:4-8", "2:1"},
       1,
       "sc1resize: 9:4-8: there is no object 6 of type Building in file FIELD.sc1; it holds 5\n"},
      {{"FIELD", "river:1"},
       1,
       "sc1resize: river:1: there is no object 1 of type River in file FIELD.sc1; it holds 0\n"},
      {{"DAMAGED", "9:3"},
       1,
       "sc1resize: The Building section is damaged: its record at file position " +
           std::to_string(recordPosition(image, 9, 2)) +
           " gives a length of 2 bytes,\nso the records after it cannot be found.\n"},
      // The damaged record itself can be listed; it ends the section.
      {{"DAMAGED", "9:2"}, 0, ""},
      {{"DAMAGED", "9"}, 0, ""},
  };
  for (const Case& c : cases) {
    for (const char* format : {"text", "tsv", "json", "svg"}) {
      std::vector<std::string> args = {"--list"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back("--format");
      args.push_back(format);
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + format);
      RunResult r = runWith(args);
      EXPECT_EQ(r.exitStatus, c.status);
      EXPECT_EQ(r.err, c.err);
      if (c.status != 0) {
        // The valid 2:1 beside 9:4-8 is not listed either: the whole selection has to be checked
        // before the first line is printed.
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

TEST_F(Listing, TheRangeIsAlsoShownInNauticalMiles) {
  struct Case {
    uint16_t range;
    const char* miles;
  };
  // The figures fit 7.23 units to the mile: 4660 / 7.23 = 644.54 and 723 / 7.23 = 100.00. The ends
  // of the 16-bit field are covered too; 65535 would turn negative if it were read as signed.
  const Case cases[] = {{4660, "644.54"}, {72, "9.96"}, {0, "0.00"}, {1, "0.14"}, {723, "100.00"}, {65535, "9064.32"}};
  std::vector<Bytes> records;
  for (const Case& c : cases) {
    Bytes record = makeRecord(9, {});
    // Low byte first: 4660 is 0x1234, so byte 7 gets 34 and byte 8 gets 12.
    record[7] = static_cast<uint8_t>(c.range & 0xFF);
    record[8] = static_cast<uint8_t>(c.range >> 8);
    records.push_back(record);
  }
  dir.write("RANGES.sc1", sceneryimage::makeScenery({{9, records}}));
  RunResult text = runWith({"--list", "RANGES"});
  auto rows = parseTsv(runWith({"--list", "RANGES", "--format", "tsv"}).out);
  json objects = json::parse(runWith({"--list", "RANGES", "--format", "json"}).out)["objects"];
  ASSERT_EQ(rows.size(), std::size(cases));
  ASSERT_EQ(objects.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].range);
    std::string shown = "range " + std::to_string(cases[i].range) + " (" + cases[i].miles + " nm)";
    // Searched together with the object's number, so that the right miles beside the wrong object
    // do not pass.
    EXPECT_NE(text.out.find("  object " + std::to_string(i + 1) + ": 16384.0001: 16384.0001  ScaleCode 4  " + shown),
              std::string::npos)
        << text.out;
    EXPECT_EQ(rows[i]["range_nm"], cases[i].miles);
    EXPECT_TRUE(objects[i]["range_nm"].is_number());
    // Exact equality holds only because json gives the miles already rounded to two places: for
    // 4660 it is the number 644.54, not the longer quotient.
    EXPECT_EQ(objects[i]["range_nm"].get<double>(), std::stod(cases[i].miles));
  }
}

}  // namespace
