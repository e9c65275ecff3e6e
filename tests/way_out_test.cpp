// What the command line's refusals and read errors say beyond the fault: the
// file each is about, where a file ended, and what to type instead.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using json = nlohmann::json;

class WayOut : public SceneryFolder {
 protected:
  void writeText(const std::string& name, const std::string& text) { dir.write(name, Bytes(text.begin(), text.end())); }

  // A form that fails with 255, telling told after "sc1resize: ".
  struct Failing {
    std::vector<std::string> args;
    std::string told;
    bool alone;  // the only line on standard error; else one among a run's lines
  };
  RunResult expectFailure(const Failing& c) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 255);
    if (c.alone) {
      EXPECT_EQ(r.err, "sc1resize: " + c.told + "\n");
    } else {
      EXPECT_NE(r.err.find(c.told + "\n"), std::string::npos) << r.err;
    }
    return r;
  }

  // The example with its last building cut five bytes short.
  Bytes writeCut(const std::string& name) {
    Bytes image = sceneryimage::makeExampleScenery();
    image.resize(image.size() - 5);
    dir.write(name, image);
    return image;
  }
};

TEST_F(WayOut, AReadErrorSaysWhichFileAndWhereItEnded) {
  Bytes cut = writeCut("CUT.sc1");
  size_t last = recordPosition(sceneryimage::makeExampleScenery(), 9, 5);
  const std::string inRecord = "the file ended too early: it is " + std::to_string(cut.size()) +
                               " bytes long, and the record of 9:5 Building at offset " + std::to_string(last) +
                               " runs to " + std::to_string(last + 40);
  dir.write("SHORT.sc1", Bytes(cut.begin(), cut.begin() + 20));
  const std::string inDirectory =
      "the file ended too early: it is 20 bytes long, and its section directory runs to offset 26";
  writeText("plan.tsv", "type\tnumber\toffset\tscale_code\n9\t5\t" + std::to_string(last) + "\t6\n");
  const Failing cases[] = {
      {{"--list", "CUT"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--list", "CUT", "--format", "tsv"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--list", "CUT", "--format", "json"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--list", "CUT", "--format", "svg"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--list", "CUT", "9:1", "9:5", "--format", "html"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--compare", "FIELD", "CUT"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--compare", "CUT", "FIELD", "--format", "json"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--reduce", "4", "--dry-run", "CUT", "9"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--apply", "plan.tsv", "CUT"}, "CUT.sc1: Read error: " + inRecord, true},
      {{"--list", "-s", "9", "FIELD", "CUT"}, "CUT.sc1: Read error: " + inRecord, false},
      {{"--reduce", "4", "--output-dir", "out", "-s", "9", "FIELD", "CUT"}, "CUT.sc1: Read error: " + inRecord, false},
      {{"--list", "SHORT"}, "SHORT.sc1: Read error: " + inDirectory, true},
      {{"--compare", "FIELD", "SHORT"}, "SHORT.sc1: Read error: " + inDirectory, true},
      {{"--enlarge", "4", "--range", "3", "SHORT", "9"}, "SHORT.sc1: Read error: " + inDirectory, true},
      {{"--reduce", "4", "--output-dir", "out", "-s", "9", "SHORT"}, "SHORT.sc1: Read error: " + inDirectory, false},
  };
  for (const Failing& c : cases) {
    RunResult r = expectFailure(c);
    EXPECT_EQ(r.err.find("::"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(dir.exists("CUT_.sc1"));
  EXPECT_FALSE(dir.exists("SHORT_.sc1"));
}

TEST_F(WayOut, APlanOffsetThatIsNotItsObjectsSaysWhereTheObjectStarts) {
  Bytes image = dir.read("FIELD.sc1");
  size_t third = recordPosition(image, 9, 3);
  std::string wrong = std::to_string(third + 10);
  writeText("plan.tsv", "type\tnumber\toffset\tscale_code\n9\t1\t" + std::to_string(recordPosition(image, 9, 1)) +
                            "\t5\n9\t3\t" + wrong + "\t5\n");
  writeText("plan.json", "{\"type\":9,\"number\":3,\"offset\":" + wrong + ",\"scale_code\":5}\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--apply", "plan.tsv", "FIELD"}, "plan line 3"},
      {{"--apply", "plan.tsv", "--dry-run", "FIELD"}, "plan line 3"},
      {{"--apply", "plan.json", "--in-place", "FIELD"}, "plan line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "sc1resize: " + c.line + ": offset " + wrong +
                         " is not where 9:3 Building starts: 9:3 starts at " + std::to_string(third) +
                         " in FIELD.sc1\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  EXPECT_EQ(dir.read("FIELD.sc1"), image);
}

// A listing taken as a plan tells where it found each object, so that a
// wrong offset says the file has changed only when the object of that number
// is no longer the one listed, in TSV and JSON alike.
TEST_F(WayOut, AWrongOffsetSaysTheFileChangedOnlyWhereTheObjectIsNotTheListedOne) {
  Bytes image = dir.read("FIELD.sc1");
  // The next export, with two buildings of another place and kind before the
  // others: its 9:3 is the listed 9:1, at an offset of its own.
  dir.write("EXPORT2.sc1", sceneryimage::makeExampleNextExport());
  RunResult tsv = runWith({"--list", "FIELD", "9", "--format", "tsv"});
  RunResult doc = runWith({"--list", "FIELD", "9", "--format", "json"});
  ASSERT_EQ(tsv.exitStatus, 0) << tsv.err;
  ASSERT_EQ(doc.exitStatus, 0) << doc.err;
  auto split = [](const std::string& text, char at) {
    std::vector<std::string> parts(1);
    for (char c : text) {
      if (c == at) {
        parts.emplace_back();
      } else {
        parts.back().push_back(c);
      }
    }
    return parts;
  };
  std::vector<std::string> lines = split(tsv.out, '\n');
  std::vector<std::string> header = split(lines[0], '\t');
  json listed = json::parse(doc.out)["objects"];
  const std::vector<std::string> placeColumns = {"position_a_raw", "position_b_raw", "kind_code", "position_a",
                                                 "position_b"};
  const std::vector<std::string> rawColumns = {"position_a_raw", "position_b_raw"};
  const std::vector<std::string> positionColumns = {"position_a_raw", "position_b_raw", "position_a", "position_b"};

  const std::string place = "; its place is not the row's either, so the file has changed since it was listed";
  const std::string kind = "; its kind is not the row's either, so the file has changed since it was listed";
  const std::string both = "; its place and kind are not the row's either, so the file has changed since it was listed";
  struct Case {
    const char* what;
    std::string file;
    std::vector<int> rows;                            // the listing's buildings, in this order, 9:3 last
    std::vector<std::pair<std::string, int>> values;  // given 9:3 instead of the listing's
    std::vector<std::string> without;                 // columns or keys left out
    std::string after;                                // the refusal's words after the file's name
  };
  // clang-format off
  const Case cases[] = {
      {"a mistyped offset", "FIELD", {3}, {{"offset", 310}}, {}, ""},
      {"a mistyped offset, the kind given by its other code", "FIELD", {3}, {{"offset", 310}, {"kind_code", 41}}, {}, ""},
      {"a mistyped offset and another kind", "FIELD", {3}, {{"offset", 310}, {"kind_code", 44}}, {}, kind},
      {"a mistyped offset and another position A", "FIELD", {3}, {{"offset", 310}, {"position_a_raw", 98305}}, {}, place},
      {"a mistyped offset and another position B", "FIELD", {3}, {{"offset", 310}, {"position_b_raw", 0}}, {}, place},
      {"another kind among rows out of order", "FIELD", {5, 1, 2, 3}, {{"offset", 310}, {"kind_code", 44}}, {}, kind},
      {"a mistyped offset among rows out of order", "FIELD", {5, 1, 2, 3}, {{"offset", 310}}, {}, ""},
      {"buildings inserted before", "EXPORT2", {3}, {}, {}, both},
      {"buildings inserted before, no kind code", "EXPORT2", {3}, {}, {"kind_code"}, place},
      {"buildings inserted before, no place", "EXPORT2", {3}, {}, placeColumns, ""},
      {"buildings inserted before, one raw position, the shown ones", "EXPORT2", {3}, {}, {"position_b_raw"}, both},
      {"buildings inserted before, one position of each", "EXPORT2", {3}, {}, {"position_b_raw", "position_a"}, ""},
      {"a mistyped offset, no place", "FIELD", {3}, {{"offset", 310}}, placeColumns, ""},
      {"a mistyped offset, the positions shown alone", "FIELD", {3}, {{"offset", 310}}, rawColumns, ""},
      {"a mistyped offset, another position shown", "FIELD", {3}, {{"offset", 310}, {"position_a", 16385}}, rawColumns, place},
      {"another kind, the positions shown alone", "FIELD", {5, 1, 3}, {{"offset", 310}, {"kind_code", 44}}, rawColumns, kind},
      {"buildings inserted before, the positions shown alone", "EXPORT2", {3}, {}, rawColumns, both},
      {"buildings inserted before, neither raw nor shown positions", "EXPORT2", {3}, {}, positionColumns, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string rowsTsv, rowsJson;
    std::vector<size_t> kept;
    for (size_t i = 0; i < header.size(); ++i) {
      if (std::find(c.without.begin(), c.without.end(), header[i]) == c.without.end()) kept.push_back(i);
    }
    auto line = [&](const std::vector<std::string>& fields) {
      std::string text;
      for (size_t i : kept) text += (text.empty() ? "" : "\t") + fields[i];
      return text + "\n";
    };
    for (int number : c.rows) {
      std::vector<std::string> fields = split(lines[static_cast<size_t>(number)], '\t');
      json object = listed[static_cast<size_t>(number - 1)];
      for (const std::string& key : c.without) object.erase(key);
      if (number == 3) {
        for (const auto& [key, value] : c.values) {
          fields[static_cast<size_t>(std::find(header.begin(), header.end(), key) - header.begin())] =
              std::to_string(value);
          object[key] = value;
        }
      }
      rowsTsv += line(fields);
      rowsJson += object.dump() + "\n";
    }
    writeText("plan.tsv", line(header) + rowsTsv);
    writeText("plan.json", rowsJson);
    Bytes file = dir.read(c.file + ".sc1");
    std::string offset = "310";
    for (const auto& [key, value] : c.values) offset = key == "offset" ? std::to_string(value) : offset;
    if (c.values.empty()) offset = std::to_string(recordPosition(image, 9, 3));
    std::string told = ": offset " + offset + " is not where 9:3 Building starts: 9:3 starts at " +
                       std::to_string(recordPosition(file, 9, 3)) + " in " + c.file + ".sc1" + c.after + "\n";
    for (const char* plan : {"plan.tsv", "plan.json"}) {
      SCOPED_TRACE(plan);
      RunResult r = runWith({"--apply", plan, "--dry-run", c.file});
      EXPECT_EQ(r.exitStatus, 1);
      size_t planLine = c.rows.size() + (plan == std::string("plan.tsv") ? 1 : 0);
      EXPECT_EQ(r.err, "sc1resize: plan line " + std::to_string(planLine) + told);
      EXPECT_EQ(r.out, "");
    }
  }
  // A place that is no number is ignored, as the listing's other columns are, and the row tells no place.
  writeText("plan.tsv", "type\tnumber\toffset\tscale_code\tposition_a_raw\tposition_b_raw\n9\t3\t310\t5\tx\t0\n");
  writeText("plan.json",
            "{\"type\":9,\"number\":3,\"offset\":310,\"scale_code\":5,\"position_a_raw\":true,"
            "\"position_b_raw\":{\"a\":[1]}}\n");
  for (const char* plan : {"plan.tsv", "plan.json"}) {
    SCOPED_TRACE(plan);
    RunResult r = runWith({"--apply", plan, "--dry-run", "FIELD"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("offset 310 is not where 9:3 Building starts: 9:3 starts at 300 in FIELD.sc1\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  EXPECT_FALSE(dir.exists("EXPORT2_.sc1"));
}

TEST_F(WayOut, ADryRunTellsWhatIsWrongWithTheObjectsAndWithTheOutputBoth) {
  dir.write("FIELD_.sc1", Bytes{1, 2, 3});
  writeText("plan.tsv", "type\tnumber\toffset\tscale_code\n9\t3\t310\t5\n");
  const std::string exists = "sc1resize: FIELD_.sc1 exists; add --force to replace it\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--reduce", "4", "--dry-run", "FIELD", "9:9"},
       "sc1resize: 9:9: there is no object 9 of type Building in file FIELD.sc1; it holds 5\n" + exists},
      {{"--apply", "plan.tsv", "--dry-run", "FIELD"},
       "sc1resize: plan line 2: offset 310 is not where 9:3 Building starts: 9:3 starts at 300 in FIELD.sc1\n" +
           exists},
      {{"--reduce", "4", "--dry-run", "FIELD", "9:4"},
       "sc1resize: 9:4 Building skipped: a library object, which is never changed\n"
       "sc1resize: nothing to change: every selected object is skipped\n" +
           exists},
      // Each alone is told alone.
      {{"--reduce", "4", "--dry-run", "FIELD", "9:1"}, exists},
      {{"--reduce", "4", "--dry-run", "--output", "OTHER", "FIELD", "9:9"},
       "sc1resize: 9:9: there is no object 9 of type Building in file FIELD.sc1; it holds 5\n"},
      // Without --dry-run the output's name is looked at first, as before anything is made.
      {{"--reduce", "4", "FIELD", "9:9"}, exists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir.read("FIELD_.sc1"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(dir.exists("OTHER.sc1"));
}

TEST_F(WayOut, OutputsThatCollideSuggestAFolderOfTheirOwn) {
  dir.write("RUNWAY01.sc1", dir.read("FIELD.sc1"));
  dir.write("RUNWAY02.sc1", dir.read("FIELD.sc1"));
  std::filesystem::create_directories(dir.file("other"));
  dir.write("other/RUNWAY01.sc1", dir.read("FIELD.sc1"));
  const std::string suggestion = "; --output-dir DIR writes each under its own name into DIR";
  struct Case {
    std::vector<std::string> args;
    std::string told;
    bool suggested;
  } cases[] = {
      {{"--reduce", "4", "-s", "9", "RUNWAY01", "RUNWAY02"},
       "'RUNWAY01.sc1' and 'RUNWAY02.sc1' would both be written to 'RUNWAY0_.sc1'",
       true},
      {{"--enlarge", "4", "--range", "3", "--dry-run", "-s", "9", "RUNWAY02", "RUNWAY01"},
       "'RUNWAY02.sc1' and 'RUNWAY01.sc1' would both be written to 'RUNWAY0_.sc1'",
       true},
      // A folder of their own is what they have already.
      {{"--reduce", "4", "-s", "9", "--output-dir", "out", "RUNWAY01", "other/RUNWAY01"},
       "'RUNWAY01.sc1' and 'other/RUNWAY01.sc1' would both be written to 'out/RUNWAY01.sc1'",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("sc1resize: " + c.told + (c.suggested ? suggestion : "")), std::string::npos) << r.err;
    if (!c.suggested) {
      EXPECT_EQ(r.err.find("--output-dir DIR"), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(dir.exists("RUNWAY0_.sc1"));
  EXPECT_FALSE(dir.exists("out"));
  // The way out works.
  RunResult followed = runWith({"--reduce", "4", "-s", "9", "--output-dir", "out", "RUNWAY01", "RUNWAY02"});
  EXPECT_EQ(followed.exitStatus, 0) << followed.err;
  EXPECT_TRUE(dir.exists("out/RUNWAY01.sc1"));
  EXPECT_TRUE(dir.exists("out/RUNWAY02.sc1"));
}

TEST_F(WayOut, AFolderGivenAsNameSuggestsTheSceneryFilesInIt) {
  std::filesystem::create_directories(dir.file("maps"));
  dir.write("maps/RIVER.sc1", dir.read("FIELD.sc1"));
  std::filesystem::create_directories(dir.file("ROADS.sc1"));
  writeText("plan.tsv", "type\tnumber\toffset\tscale_code\n9\t3\t300\t5\n");
  const std::string maps =
      "maps: Not a regular file: it is a directory; to name the scenery files in it, give maps/*.sc1";
  const Failing cases[] = {
      {{"--list", "maps"}, maps, true},
      {{"--list", "maps/", "--format", "json"},
       "maps/: Not a regular file: it is a directory; to name the scenery "
       "files in it, give maps/*.sc1",
       true},
      {{"--compare", "FIELD", "maps"}, maps, true},
      {{"--reduce", "4", "maps", "9"}, maps, true},
      {{"--apply", "plan.tsv", "--dry-run", "maps"}, maps, true},
      // NAME.sc1 is the folder: its scenery files are under it.
      {{"--list", "ROADS"},
       "ROADS.sc1: Not a regular file: it is a directory; to name the scenery files in it, give ROADS.sc1/*.sc1",
       true},
      {{"--list", "-s", "9", "maps", "FIELD"}, maps, false},
      {{"--reduce", "4", "--output-dir", "out", "-s", "9", "FIELD", "maps"}, maps, false},
  };
  for (const Failing& c : cases) expectFailure(c);
  EXPECT_FALSE(dir.exists("maps_.sc1"));
  // The pattern suggested names the folder's files, as a shell expands it.
  RunResult listed = runWith({"--list", "-s", "9:1", "maps/RIVER.sc1"});
  EXPECT_EQ(listed.exitStatus, 0) << listed.err;
}

TEST_F(WayOut, ANameThatIsNotThereSuggestsTheNearestSceneryFileInItsFolder) {
  std::filesystem::create_directories(dir.file("maps"));
  dir.write("maps/RIVER.SC1", dir.read("FIELD.sc1"));
  dir.write("maps/rivers.txt", Bytes{1});  // no scenery file, however near its name
  dir.write("maps/LAKE.sc1", dir.read("FIELD.sc1"));
  writeText("plan.tsv", "type\tnumber\toffset\tscale_code\n9\t3\t300\t5\n");
  struct Case {
    std::vector<std::string> args;
    std::string told;  // after "sc1resize: "
    bool caseAlone;    // apart from the file's name in case alone, which Windows takes as the same name
    bool alone = true;
  } cases[] = {
      {{"--list", "maps/river"}, "maps/river.sc1: No such file or directory; did you mean 'maps/RIVER.SC1'?", true},
      {{"--list", "maps/River.sc1", "--format", "tsv"},
       "maps/River.sc1: No such file or directory; did you mean 'maps/RIVER.SC1'?",
       true},
      {{"--list", "FILED"}, "FILED.sc1: No such file or directory; did you mean 'FIELD.sc1'?", false},
      {{"--reduce", "4", "fiel", "9"}, "fiel.sc1: No such file or directory; did you mean 'FIELD.sc1'?", true},
      {{"--compare", "FIELD", "maps/rivr"},
       "maps/rivr.sc1: No such file or directory; did you mean 'maps/RIVER.SC1'?",
       false},
      {{"--apply", "plan.tsv", "maps/lakes"},
       "maps/lakes.sc1: No such file or directory; did you mean 'maps/LAKE.sc1'?",
       false},
      // Nothing near: the system's words alone.
      {{"--list", "maps/rivers_and_lakes"}, "maps/rivers_and_lakes.sc1: No such file or directory", false},
      {{"--list", "nowhere/FIELD"}, "nowhere/FIELD.sc1: No such file or directory", false},
      {{"--list", "-s", "9", "FIELD", "FILED"},
       "FILED.sc1: No such file or directory; did you mean 'FIELD.sc1'?",
       false,
       false},
  };
  for (const Case& c : cases) {
    if (!c.caseAlone || !testingWindowsProgram()) expectFailure({c.args, c.told, c.alone});
  }
  EXPECT_EQ(runWith({"--list", "maps/RIVER.SC1"}).exitStatus, 0);
}

TEST_F(WayOut, EveryRecordCutOffAfterTheLastSelectedOneIsTold) {
  writeCut("CUT.sc1");
  size_t last = recordPosition(sceneryimage::makeExampleScenery(), 9, 5);
  const std::string told = "sc1resize: 9:5 Building: its record at offset " + std::to_string(last) +
                           " is cut off by the end of the file; it is left as it is\n";
  Bytes cut = dir.read("CUT.sc1");
  writeText("plan.tsv",
            "type\tnumber\toffset\tscale_code\n9\t1\t" + std::to_string(recordPosition(cut, 9, 1)) + "\t6\n");
  // Four, three and two records before it; the one right before is a library object.
  const std::vector<std::vector<std::string>> cases = {
      {"--reduce", "4", "CUT", "9:1"},        {"--reduce", "4", "CUT", "9:2"},
      {"--reduce", "4", "CUT", "9:1", "9:3"}, {"--enlarge", "4", "--range", "3", "--dry-run", "CUT", "9:2"},
      {"--apply", "plan.tsv", "CUT"},         {"--reduce", "4", "--format", "json", "CUT", "9:1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    std::vector<std::string> forced = args;
    forced.insert(forced.begin(), "--force");
    RunResult r = runWith(forced);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, told);
  }
  EXPECT_EQ(dir.read("CUT_.sc1").size(), cut.size());
  // In a run of many, before the file's other lines end.
  RunResult many = runWith({"--reduce", "4", "--output-dir", "out", "-s", "9:1", "FIELD", "CUT"});
  EXPECT_EQ(many.exitStatus, 0) << many.err;
  EXPECT_NE(many.err.find(told.substr(std::string("sc1resize: ").size())), std::string::npos) << many.err;
  // Records in other sections are not after the selected ones.
  RunResult polygon = runWith({"--reduce", "4", "--force", "CUT", "2:1"});
  EXPECT_EQ(polygon.exitStatus, 0);
  EXPECT_EQ(polygon.err, "");
}

TEST_F(WayOut, AJsonListingOfANameThatIsNoUtf8CarriesItsBytes) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows names are UTF-16, which always have a UTF-8 form";
  const std::string odd = "F\xffLD";
  dir.write(odd + ".sc1", dir.read("FIELD.sc1"));
  dir.write("\xc3\xa9t\xc3\xa9.sc1", dir.read("FIELD.sc1"));
  RunResult r = runWith({"--list", odd, "--format", "json"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  json document = json::parse(r.out);
  EXPECT_EQ(document["file_hex"], "46ff4c442e736331");
  EXPECT_EQ(document["objects"].size(), 11u);
  // A UTF-8 name is its own text.
  json plain = json::parse(runWith({"--list", "\xc3\xa9t\xc3\xa9", "--format", "json"}).out);
  EXPECT_EQ(plain["file"], "\xc3\xa9t\xc3\xa9.sc1");
  EXPECT_FALSE(plain.contains("file_hex"));
  // The listing with a value changed is still a plan.
  document["objects"][0]["scale_code"] = 6;
  writeText("plan.json", document.dump());
  RunResult applied = runWith({"--apply", "plan.json", "--output", "NEW", odd});
  EXPECT_EQ(applied.exitStatus, 0) << applied.err;
  EXPECT_NE(applied.out.find("NEW.sc1 written: 1 object changed"), std::string::npos) << applied.out;
  // A run of many gives it beside the file's name too.
  json many = json::parse(runWith({"--list", "-s", "9:1", "--format", "json", odd, "FIELD"}).out);
  EXPECT_EQ(many["files"][0]["file_hex"], "46ff4c442e736331");
  EXPECT_FALSE(many["files"][1].contains("file_hex"));
}

}  // namespace
