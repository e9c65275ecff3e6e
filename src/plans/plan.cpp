#include "plans/plan.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "common/form_status.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/selection.h"
#include "common/status.h"
#include "common/words.h"
#include "console/console.h"
#include "edits/batch_edit.h"
#include "listings/listing.h"
#include "platform/files.h"
#include "scenery/edit_rules.h"
#include "scenery/layout.h"

namespace commandline {
namespace {

// The fields a plan entry is read from.
enum Field { TYPE, NUMBER, OFFSET, SCALE_CODE, RANGE, RANGE_NM, FIELD_COUNT };
constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"type", "number", "offset", "scale_code", "range", "range_nm"};

struct Limits {
  int64_t low;
  int64_t high;
};
constexpr Limits LIMITS[FIELD_COUNT] = {
    {2, scenery::TYPE_COUNT},     {1, common::LAST_NUMBER}, {0, common::LAST_NUMBER}, {1, 8}, {1, 65535},
    {1, scenery::MAX_RANGE_MILES}};
// What a record's fields can hold, which a plan may give where it changes nothing.
constexpr Limits HELD[FIELD_COUNT] = {
    {2, scenery::TYPE_COUNT},     {1, common::LAST_NUMBER}, {0, common::LAST_NUMBER}, {0, 255}, {0, 65535},
    {1, scenery::MAX_RANGE_MILES}};

// Each field as given: nothing for absent, null or empty, else its text, which
// lives in the line read or in the JSON reader.
using Values = std::array<std::optional<std::string_view>, FIELD_COUNT>;

std::string inQuotes(std::string_view text) {
  std::string quoted(1, '\'');
  return quoted.append(common::shownText(text)).append(1, '\'');
}

// parseWholeNumber, by a loop that is quicker over a few digits.
bool wholeNumber(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  uint64_t number = 0;  // wraps, harmlessly, past eighteen digits
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  // Eighteen digits cannot overflow; more are left to from_chars to judge.
  if (text.size() <= 18) {
    value = static_cast<int64_t>(number);
    return true;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Whether text is a whole number within limits, a type one that can be edited.
bool within(Field field, std::string_view text, int64_t& value, const Limits* limits) {
  bool ok = wholeNumber(text, value) && value >= limits[field].low && value <= limits[field].high;
  return ok && (field != TYPE || scenery::isEditableType(static_cast<int>(value)));
}

// What is wrong with a field's value outside LIMITS.
std::string numberProblem(Field field, std::string_view text) {
  switch (field) {
    case TYPE:
      return "type must be one of " + std::string(common::EDITABLE_TYPES_TEXT) + ", not " + inQuotes(text);
    case NUMBER:
      return "number must be a whole number from 1, not " + inQuotes(text);
    case OFFSET:
      return "offset must be a whole number, not " + inQuotes(text);
    default:
      return std::string(FIELD_NAMES[field]) + " must be " + std::to_string(LIMITS[field].low) + " to " +
             std::to_string(LIMITS[field].high) + ", not " + inQuotes(text);
  }
}

// The listing's text for the last range met, which the entries of a plan made
// from a listing give beside their range_nm, almost always the same one.
class MilesText {
 public:
  std::string_view of(uint16_t range) {
    if (!known_ || range != range_) {
      text_ = common::rangeMilesText(range);
      range_ = range;
      known_ = true;
    }
    return text_;
  }

 private:
  bool known_ = false;
  uint16_t range_ = 0;
  std::string text_;
};

// Makes an entry of the values of one line or object; returns what is wrong.
std::string makeEntry(const Values& values, size_t line, PlanEntry& entry, MilesText& milesText) {
  int64_t numbers[FIELD_COUNT] = {};
  std::string problems[2];  // of the ScaleCode and of the range
  for (int field = 0; field < FIELD_COUNT; ++field) {
    if (!values[field]) {
      if (field <= OFFSET) return std::string("no ") + FIELD_NAMES[field] + " given";
      continue;
    }
    if (field == RANGE_NM) continue;  // a distance, read below
    Field f = static_cast<Field>(field);
    if (!within(f, *values[field], numbers[field], HELD)) return numberProblem(f, *values[field]);
    if (!within(f, *values[field], numbers[field], LIMITS)) {
      problems[field - SCALE_CODE] = numberProblem(f, *values[field]);
    }
  }
  entry.line = line;
  entry.type = static_cast<uint8_t>(numbers[TYPE]);
  entry.number = numbers[NUMBER];
  entry.offset = numbers[OFFSET];
  if (values[SCALE_CODE]) entry.scaleCode = static_cast<uint8_t>(numbers[SCALE_CODE]);
  if (values[RANGE]) entry.range = static_cast<uint16_t>(numbers[RANGE]);
  if (!problems[0].empty() || !problems[1].empty()) {
    entry.problems = std::make_shared<const PlanEntry::Problems>(
        PlanEntry::Problems{std::move(problems[0]), std::move(problems[1])});
  }
  if (values[RANGE_NM]) {
    std::string_view miles = *values[RANGE_NM];
    // Beside its range, the listing's own figure for it says the same.
    if (entry.range && (milesText.of(*entry.range) == miles ||
                        common::rangeMilesText(*entry.range) == common::rangeMilesText(std::string(miles)))) {
      return "";
    }
    int64_t whole = 0;
    if (!wholeNumber(miles, whole) || whole < 1 || whole > scenery::MAX_RANGE_MILES) {
      return "range_nm must be 1 to " + std::to_string(scenery::MAX_RANGE_MILES) + ", not " + inQuotes(miles);
    }
    // Converted as the dialogue converts the miles typed.
    uint16_t fromMiles = scenery::rangeValue(static_cast<int16_t>(whole));
    if (entry.range && *entry.range != fromMiles) {
      return "range " + std::string(*values[RANGE]) + " and range_nm " + std::string(miles) +
             " disagree: " + std::string(miles) + " nautical miles give range " + std::to_string(fromMiles);
    }
    entry.range = fromMiles;
  }
  return "";
}

// The longest line or JSON entry that a plan may hold is half the reader's
// buffer, 64 KiB: a listing's line is a few hundred bytes, so anything this
// long is no plan and is not read on.
std::string sizeText(size_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

// Every name that a column or key may have: the plan's fields, at their Field
// numbers, then the listing's other fields, which a plan ignores, then the
// keys of the listing's document, which only JSON has.
struct KnownNames {
  std::vector<std::string_view> names;
  size_t columns;  // how many of them a TSV header may name
  int objects;     // the document's list of objects
  // The number of the one name at each hash of a name, or NO_NAME, or
  // SHARED_HASH where two have it, for a key to be found at a glance.
  std::array<int8_t, 64> byHash;
};

constexpr int8_t NO_NAME = -1;
constexpr int8_t SHARED_HASH = -2;

size_t nameHash(std::string_view name) {
  if (name.empty()) return 0;
  return (name.size() * 31 + static_cast<unsigned char>(name[0]) + static_cast<unsigned char>(name.back()) * 7) % 64;
}

constexpr size_t MOST_NAMES = FIELD_COUNT + std::size(LISTED_FIELDS) + 2;
// One bit for each known name, for the names an entry has given.
using NameSet = uint32_t;
static_assert(MOST_NAMES <= 32);

const KnownNames& knownNames() {
  static const KnownNames known = [] {
    KnownNames k;
    for (const char* name : FIELD_NAMES) k.names.push_back(name);
    for (const char* name : LISTED_FIELDS) {
      if (std::find(k.names.begin(), k.names.end(), name) == k.names.end()) k.names.push_back(name);
    }
    k.columns = k.names.size();
    k.names.push_back(LISTING_FILE_KEY);
    k.objects = static_cast<int>(k.names.size());
    k.names.push_back(LISTING_OBJECTS_KEY);
    k.byHash.fill(NO_NAME);
    for (size_t i = 0; i < k.names.size(); ++i) {
      int8_t& at = k.byHash[nameHash(k.names[i])];
      at = at == NO_NAME ? static_cast<int8_t>(i) : SHARED_HASH;
    }
    return k;
  }();
  return known;
}

// The number of a known name among the first count, or -1.
int nameNumber(const KnownNames& known, std::string_view name, size_t count) {
  int8_t hashed = known.byHash[nameHash(name)];
  if (hashed == NO_NAME) return -1;
  if (hashed != SHARED_HASH) {
    if (static_cast<size_t>(hashed) >= count) return -1;
    std::string_view held = known.names[static_cast<size_t>(hashed)];
    if (held.size() != name.size()) return -1;
    // Compared here: names are a few bytes, which a call to compare costs more than.
    for (size_t i = 0; i < held.size(); ++i) {
      if (held[i] != name[i]) return -1;
    }
    return hashed;
  }
  auto end = known.names.begin() + static_cast<std::ptrdiff_t>(count);
  auto found = std::find(known.names.begin(), end, name);
  return found == end ? -1 : static_cast<int>(found - known.names.begin());
}

NameSet nameBit(int number) { return NameSet{1} << number; }

// Refuses a column or key that is no known name, with the one meant where one is near.
std::string unknownName(const std::string& what, std::string_view name, size_t count) {
  std::string text = "unknown " + what + " " + inQuotes(name);
  std::string_view nearest = common::nearestName(name, {knownNames().names.data(), count}).name;
  if (!nearest.empty()) return text + " (did you mean " + std::string(nearest) + "?)";
  std::string fields;
  for (int field = 0; field < FIELD_COUNT; ++field) {
    fields += std::string(field == 0 ? "" : field + 1 == FIELD_COUNT ? " and " : ", ") + FIELD_NAMES[field];
  }
  return text + " (a plan takes " + fields + ", and ignores the listing's other " + what + "s)";
}

std::string lineLabel(size_t number) { return "plan line " + std::to_string(number); }

std::string tooLong(const char* what, size_t line, size_t longest) {
  return lineLabel(line) + ": " + what + " longer than " + sizeText(longest) + ", which no plan holds";
}

// A plan read a piece at a time, never whole: by lines for TSV, by characters
// for JSON. A line, or a stretch of characters from a mark, longer than
// half the buffer ends the reading. Lines are counted only when one is asked
// for, over what has been read since.
class PlanStream {
 public:
  PlanStream(const PlanBytes& read, size_t bufferSize)
      : read_(read),
        longest_(bufferSize / 2),
        buffer_(bufferSize),
        position_(buffer_.data()),
        end_(position_),
        limit_(position_),
        lineEnd_(position_),
        counted_(position_) {}

  // The line at the reading position, without its line end, which stays to be
  // read; false at the end, after a failed read, or when the line is too long.
  bool peekLine(std::string_view& line) {
    for (size_t searched = 0;;) {
      size_t held = static_cast<size_t>(end_ - position_);
      if (const void* found = std::memchr(position_ + searched, '\n', held - searched)) {
        lineEnd_ = static_cast<const char*>(found);
        break;
      }
      if (held > longest_) {
        lineEnd_ = end_;
        break;
      }
      searched = held;
      if (!fill()) {
        if (held == 0 || error_ != 0) return false;
        lineEnd_ = end_;
        break;
      }
    }
    if (static_cast<size_t>(lineEnd_ - position_) > longest_) {
      tooLong_ = true;
      markLine_ = this->line();
      return false;
    }
    line = std::string_view(position_, static_cast<size_t>(lineEnd_ - position_));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  // Moves past the line that peekLine gave.
  void skipLine() {
    this->line();
    position_ = std::min(lineEnd_ + 1, end_);
    counted_ = position_;
    ++line_;
  }
  // A UTF-8 byte order mark, as some editors put before the first line.
  void skipByteOrderMark() {
    while (end_ - position_ < 3 && fill()) {
    }
    if (std::string_view(position_, static_cast<size_t>(end_ - position_)).starts_with("\xEF\xBB\xBF")) {
      position_ += 3;
      counted_ = position_;
    }
  }
  // The first character that is not blank, looked at without reading the line
  // it is on; the blank lines before it are read. EOF when there is none, or
  // when the blanks before it are too long a line.
  int firstNonBlank() {
    for (const char* at = position_;;) {
      if (at == end_) {
        ptrdiff_t ahead = at - position_;
        if (!fill()) return EOF;
        at = position_ + ahead;
        continue;
      }
      char c = *at++;
      if (c == '\n') {
        position_ = at;
        counted_ = at;
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return static_cast<unsigned char>(c);
      } else if (static_cast<size_t>(at - position_) > longest_) {
        tooLong_ = true;
        markLine_ = line();
        return EOF;
      }
    }
  }

  // The character at the reading position, or EOF.
  int peek() {
    if (position_ == end_ && !fill()) return EOF;
    if (offset() - markAt_ >= longest_) {
      tooLong_ = true;
      return EOF;
    }
    return static_cast<unsigned char>(*position_);
  }
  void advance() { ++position_; }
  // The rest of the line at the reading position, without its line end, when
  // it is held whole and within the stretch.
  bool restOfLine(std::string_view& line) {
    if (limit_ <= position_) return false;
    const void* found = std::memchr(position_, '\n', static_cast<size_t>(limit_ - position_));
    if (found == nullptr && limit_ == end_ && fill()) {
      found = std::memchr(position_, '\n', static_cast<size_t>(limit_ - position_));
    }
    if (found == nullptr) return false;
    line = std::string_view(position_, static_cast<size_t>(static_cast<const char*>(found) - position_));
    return true;
  }
  // Moves the reading position to the end of what restOfLine gave.
  void skipTo(const char* at) { position_ = at; }
  // Starts a stretch at the reading position, or as far ahead.
  void mark(size_t ahead = 0) {
    markAt_ = offset() + ahead;
    markLine_ = line();
    keepMark_ = true;
    setLimit();
  }

  // Counted from 1, to the reading position.
  size_t line() {
    // By memchr, which is quicker than a count over lines of a few hundred bytes.
    while (const void* found = std::memchr(counted_, '\n', static_cast<size_t>(position_ - counted_))) {
      counted_ = static_cast<const char*>(found) + 1;
      ++line_;
    }
    counted_ = position_;
    return line_;
  }
  bool tooLong() const { return tooLong_; }
  size_t longest() const { return longest_; }
  size_t markLine() const { return markLine_; }  // where the line or stretch too long began
  int error() const { return error_; }

  // The characters from the reading position on, for the JSON parser: most
  // steps only compare the position with a limit, the end of what is held or
  // of the stretch, where peek decides. The end reads as a NUL, which the
  // parser takes as the end, as it does a NUL in the plan: either ends a value
  // unfinished.
  class Input {
   public:
    using Ch = char;
    explicit Input(PlanStream& stream) : stream_(stream) {}
    char Peek() const {
      if (stream_.position_ < stream_.limit_) return *stream_.position_;
      int c = stream_.peek();
      return c == EOF ? '\0' : static_cast<char>(c);
    }
    char Take() {
      if (stream_.position_ >= stream_.limit_ && stream_.peek() == EOF) return '\0';
      return *stream_.position_++;
    }
    size_t Tell() const { return stream_.offset(); }
    // Only parsing in place writes, which this input is never given to.
    char* PutBegin() { return nullptr; }
    void Put(char) {}
    void Flush() {}
    size_t PutEnd(char*) { return 0; }

   private:
    PlanStream& stream_;
  };

  size_t offset() const { return base_ + static_cast<size_t>(position_ - buffer_.data()); }
  // The character at an offset from the mark on, or EOF; one past the reading
  // position is read up to, as peek reads.
  int at(size_t where) {
    if (where < offset()) return static_cast<unsigned char>(buffer_[where - base_]);
    while (offset() < where) {
      if (peek() == EOF) return EOF;
      advance();
    }
    return peek();
  }
  // The line of an offset from the mark on, read up to as at reads.
  size_t lineAt(size_t where) {
    if (where >= offset()) {
      at(where);
      return line();
    }
    size_t number = line();
    const char* from = buffer_.data() + (where - base_);
    return number - static_cast<size_t>(std::count(from, position_, '\n'));
  }
  // For a parse of the line at the reading position, in the buffer itself:
  // its line end, which the parser is given as a NUL, then back.
  char* writable(const char* at) { return buffer_.data() + (at - buffer_.data()); }
  // The text between two offsets from the mark on, as read.
  std::string_view text(size_t from, size_t to) const {
    return std::string_view(buffer_.data() + (from - base_), to - from);
  }
  // Clears what a parser reading ahead found past the stretch.
  void forgetTooLong() { tooLong_ = false; }

 private:
  // Reads more after what is held, keeping what is not read yet; false when nothing more comes.
  bool fill() {
    if (ended_) return false;
    line();
    // JSON keeps the stretch from its mark, for the place of a failed parse to
    // be found again; a stretch is at most half the buffer.
    const char* keep = position_;
    if (keepMark_ && markAt_ >= base_ && markAt_ < offset()) keep = buffer_.data() + (markAt_ - base_);
    size_t kept = static_cast<size_t>(end_ - keep);
    size_t read = static_cast<size_t>(position_ - keep);
    base_ += static_cast<size_t>(keep - buffer_.data());
    std::memmove(buffer_.data(), keep, kept);
    position_ = buffer_.data() + read;
    end_ = buffer_.data() + kept;
    counted_ = position_;
    int error = 0;
    int64_t got = read_(buffer_.data() + kept, buffer_.size() - kept, error);
    if (got > 0) end_ += got;
    setLimit();
    if (got > 0) return true;
    ended_ = true;
    error_ = got < 0 ? error : 0;
    return false;
  }
  // Where the iterator must ask peek: at the end of what is held, or of the stretch.
  void setLimit() {
    size_t stretchEnd = markAt_ + longest_;
    const char* start = buffer_.data();
    limit_ = stretchEnd <= base_ ? start : std::min(end_, start + (stretchEnd - base_));
  }

  const PlanBytes& read_;
  size_t longest_;  // of a line or a stretch
  std::vector<char> buffer_;
  size_t base_ = 0;       // where in the plan buffer_ begins
  const char* position_;  // the reading position in buffer_
  const char* end_;       // of what buffer_ holds
  const char* limit_;     // for the iterator
  const char* lineEnd_;   // of the line peekLine gave
  const char* counted_;   // how far line_ has counted
  size_t line_ = 1;
  size_t markAt_ = 0;  // where in the plan the stretch began
  size_t markLine_ = 1;
  bool keepMark_ = false;
  bool tooLong_ = false;
  bool ended_ = false;
  int error_ = 0;
};

// The entries read so far, each object once: one given again with the same
// values is dropped, with other values refused where it is met. Found by a
// table of their indexes, open addressed, a few bytes an entry.
class Entries {
 public:
  std::string add(const PlanEntry& entry) {
    if (slots_.size() < 2 * (entries_.size() + 1)) grow();
    size_t mask = slots_.size() - 1;
    for (size_t at = slot(entry) & mask;; at = (at + 1) & mask) {
      uint32_t held = slots_[at];
      if (held == EMPTY) {
        slots_[at] = static_cast<uint32_t>(entries_.size());
        entries_.push_back(entry);
        return "";
      }
      const PlanEntry& first = entries_[held];
      if (first.type != entry.type || first.number != entry.number) continue;
      if (first.offset == entry.offset && first.scaleCode == entry.scaleCode && first.range == entry.range) return "";
      return entry.where() + ": " + std::to_string(entry.type) + ":" + std::to_string(entry.number) +
             " is given again with other values (first on " + first.where() + ")";
    }
  }

  // Sorted by type and number, as a listing gives them already.
  std::vector<PlanEntry> take() {
    slots_ = {};
    auto before = [](const PlanEntry& a, const PlanEntry& b) {
      return a.type != b.type ? a.type < b.type : a.number < b.number;
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), before)) std::sort(entries_.begin(), entries_.end(), before);
    return std::move(entries_);
  }

 private:
  static constexpr uint32_t EMPTY = UINT32_MAX;
  static size_t slot(const PlanEntry& e) {
    uint64_t key = static_cast<uint64_t>(e.number) * 16 + e.type;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 20);
  }
  void grow() {
    if (entries_.size() >= EMPTY - 1) throw std::bad_alloc();
    std::vector<uint32_t> larger(std::max<size_t>(64, slots_.size() * 2), EMPTY);
    size_t mask = larger.size() - 1;
    for (uint32_t held : slots_) {
      if (held == EMPTY) continue;
      size_t at = slot(entries_[held]) & mask;
      while (larger[at] != EMPTY) at = (at + 1) & mask;
      larger[at] = held;
    }
    slots_ = std::move(larger);
  }
  std::vector<PlanEntry> entries_;
  std::vector<uint32_t> slots_;
};

void splitTabs(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* at = line.data();
  const char* end = at + line.size();
  for (;;) {
    const char* tab = static_cast<const char*>(std::memchr(at, '\t', static_cast<size_t>(end - at)));
    if (tab == nullptr) {
      fields.emplace_back(at, static_cast<size_t>(end - at));
      return;
    }
    fields.emplace_back(at, static_cast<size_t>(tab - at));
    at = tab + 1;
  }
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Finds the columns that the header names; returns what is wrong with it.
std::string readHeader(const std::vector<std::string_view>& names, std::array<int, FIELD_COUNT>& column,
                       int& fileColumn) {
  size_t count = knownNames().columns;
  NameSet named = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) return "column " + std::to_string(i + 1) + " of the header has no name";
    // A listing of many files names each row's file.
    if (names[i] == LISTING_FILE_KEY) {
      if (fileColumn >= 0) return "the header names " + std::string(names[i]) + " twice";
      fileColumn = static_cast<int>(i);
      continue;
    }
    int number = nameNumber(knownNames(), names[i], count);
    if (number < 0) return unknownName("column", names[i], count);
    if (named & nameBit(number)) return "the header names " + std::string(names[i]) + " twice";
    named |= nameBit(number);
    if (number < FIELD_COUNT) column[static_cast<size_t>(number)] = static_cast<int>(i);
  }
  for (int field = TYPE; field <= OFFSET; ++field) {
    if (column[field] < 0) return std::string("the header names no ") + FIELD_NAMES[field] + " column";
  }
  if (column[SCALE_CODE] < 0 && column[RANGE] < 0 && column[RANGE_NM] < 0) {
    return "the header names no scale_code, range or range_nm column";
  }
  return "";
}

std::string readTsv(PlanStream& stream, Entries& entries, const IsEditedFile& isEdited) {
  std::array<int, FIELD_COUNT> column;
  column.fill(-1);
  int fileColumn = -1;
  size_t columns = 0;
  bool headerRead = false;
  std::vector<std::string_view> fields;
  MilesText milesText;
  for (std::string_view line; stream.peekLine(line); stream.skipLine()) {
    if (blank(line)) continue;
    size_t number = stream.line();
    splitTabs(line, fields);
    if (!headerRead) {
      headerRead = true;
      columns = fields.size();
      std::string wrong = readHeader(fields, column, fileColumn);
      if (!wrong.empty()) return lineLabel(number) + ": " + wrong;
      continue;
    }
    if (fields.size() != columns) {
      return lineLabel(number) + ": " + std::to_string(fields.size()) + " fields where the header names " +
             std::to_string(columns);
    }
    Values values;
    for (int field = 0; field < FIELD_COUNT; ++field) {
      if (column[field] >= 0 && !fields[static_cast<size_t>(column[field])].empty()) {
        values[field] = fields[static_cast<size_t>(column[field])];
      }
    }
    if (fileColumn >= 0 && isEdited) {
      std::string file(fields[static_cast<size_t>(fileColumn)]);
      if (!isEdited(file)) {
        return lineLabel(number) + ": the row is for '" + file + "', another file than the one edited";
      }
    }
    PlanEntry entry{};
    std::string wrong = makeEntry(values, number, entry, milesText);
    if (!wrong.empty()) return lineLabel(number) + ": " + wrong;
    wrong = entries.add(entry);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

// Where the number at an offset ends, at the first character that does not
// continue it, and whether it is a whole one by JSON's grammar.
template <typename At>
size_t numberEnd(size_t p, At at, bool& whole) {
  auto digit = [&](size_t q) { return at(q) >= '0' && at(q) <= '9'; };
  whole = false;
  size_t q = p + (at(p) == '-');
  if (!digit(q)) return q;
  if (at(q++) != '0') {
    while (digit(q)) ++q;
  }
  if (at(q) == '.') {
    if (!digit(++q)) return q;
    while (digit(q)) ++q;
  }
  if (at(q) == 'e' || at(q) == 'E') {
    if (at(++q) == '+' || at(q) == '-') ++q;
    if (!digit(q)) return q;
    while (digit(q)) ++q;
  }
  whole = true;
  return q;
}

// How far a JSON lexer that reads a token a character at a time has read
// when the token at an offset fails, or is one that the grammar did not want
// there: through the character that ended it, which after a number or in a
// literal or string may be a line end. at gives a character, or EOF.
template <typename At>
size_t tokenEnd(size_t p, At at) {
  auto through = [&](size_t q) { return at(q) == EOF ? q : q + 1; };
  auto within = [&](size_t q, int low, int high) {
    int c = at(q);
    return c >= low && c <= high;
  };
  int c = at(p);
  if (c == EOF) return p;
  if (c == 't' || c == 'f' || c == 'n') {
    std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
    for (size_t i = 1; i < word.size(); ++i) {
      if (at(p + i) != word[i]) return through(p + i);
    }
    return p + word.size();
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    bool whole = false;
    return through(numberEnd(p, at, whole));  // the character after, read to see the number end
  }
  if (c != '"') return p + 1;
  auto hex = [&](size_t q, int& value) {
    value = 0;
    for (size_t i = 0; i < 4; ++i) {
      int d = at(q + i);
      int digit = d >= '0' && d <= '9'   ? d - '0'
                  : d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                         : -1;
      if (digit < 0) return through(q + i);
      value = value * 16 + digit;
    }
    return size_t{0};
  };
  for (size_t q = p + 1;;) {
    c = at(q);
    if (c == EOF) return q;
    if (c == '"' || c < 0x20) return q + 1;
    if (c == '\\') {
      int e = at(q + 1);
      if (e == 'u') {
        int unit = 0;
        if (size_t failed = hex(q + 2, unit)) return failed;
        q += 6;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return q;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (at(q) != '\\') return through(q);
          if (at(q + 1) != 'u') return through(q + 1);
          if (size_t failed = hex(q + 2, unit)) return failed;
          q += 6;
          if (unit < 0xDC00 || unit > 0xDFFF) return q;
        }
        continue;
      }
      if (e == EOF || std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) == std::string_view::npos) {
        return through(q + 1);
      }
      q += 2;
      continue;
    }
    // UTF-8: the bytes that may follow each first byte.
    int second[2] = {0x80, 0xBF};
    size_t more = 0;
    if (c < 0x80) {
      ++q;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) second[0] = 0xA0;
      if (c == 0xED) second[1] = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) second[0] = 0x90;
      if (c == 0xF4) second[1] = 0x8F;
    } else {
      return q + 1;
    }
    for (size_t i = 1; i <= more; ++i) {
      bool fits = i == 1 ? within(q + i, second[0], second[1]) : within(q + i, 0x80, 0xBF);
      if (!fits) return through(q + i);
    }
    q += more + 1;
  }
}

// A number as the plan reads it: an integer within 64 bits as its digits,
// written again ("-0" is 0), else its text, which must be a finite number.
struct NumberText {
  bool whole;
  bool finite;
  std::string_view text;
};

NumberText numberText(std::string_view raw, char (&digits)[24]) {
  if (raw.find_first_of(".eE") == std::string_view::npos) {
    bool negative = raw.front() == '-';
    if (negative) {
      int64_t value = 0;
      auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
      if (error == std::errc() && end == raw.data() + raw.size()) {
        auto written = std::to_chars(digits, digits + sizeof digits, value);
        return {true, true, std::string_view(digits, static_cast<size_t>(written.ptr - digits))};
      }
    } else {
      uint64_t value = 0;
      auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
      if (error == std::errc() && end == raw.data() + raw.size()) return {true, true, raw};
    }
  }
  // Without an exponent, a number of fewer digits than a double's largest has is finite.
  if (raw.size() < 300 && raw.find_first_of("eE") == std::string_view::npos) return {false, true, raw};
  // strtod wants its text ended; a number this long is rare.
  std::string ended(raw);
  return {false, std::isfinite(std::strtod(ended.c_str(), nullptr)), raw};
}

// Whether a string read holds a surrogate of its own, which an escape alone
// can give: the encoding checked refuses one written out.
bool holdsSurrogate(const char* text, size_t length) {
  for (const char* at = text;
       (at = static_cast<const char*>(std::memchr(at, '\xED', length - static_cast<size_t>(at - text))));) {
    ++at;
    if (at < text + length && static_cast<unsigned char>(*at) >= 0xA0) return true;
  }
  return false;
}

// Whether text is ASCII and holds no backslash, eight bytes at a time.
bool plainAscii(std::string_view text) {
  constexpr uint64_t ONES = 0x0101010101010101u;
  constexpr uint64_t HIGHS = 0x8080808080808080u;
  uint64_t found = 0;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    uint64_t backslashes = word ^ (ONES * '\\');
    found |= word | ((backslashes - ONES) & ~backslashes);
  }
  for (; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    found |= c == '\\' ? HIGHS : c;
  }
  return (found & HIGHS) == 0;
}

// The plan from the reading position on, after a text that opens the
// containers a value being parsed was in.
class Reopened {
 public:
  using Ch = char;
  Reopened(std::string_view opening, PlanStream& stream) : opening_(opening), rest_(stream) {}
  char Peek() const { return at_ < opening_.size() ? opening_[at_] : rest_.Peek(); }
  char Take() { return at_ < opening_.size() ? opening_[at_++] : rest_.Take(); }
  size_t Tell() const { return rest_.Tell(); }
  char* PutBegin() { return nullptr; }
  void Put(char) {}
  void Flush() {}
  size_t PutEnd(char*) { return 0; }

 private:
  std::string_view opening_;
  size_t at_ = 0;
  PlanStream::Input rest_;
};

// Reads the entries of one top-level JSON value as the parser meets it: an
// entry, or the listing's document, whose "objects" are entries. Only the
// fields a plan takes are kept, each in a string of its own that the next
// entry reuses, so that an entry costs no tree of its values and no string
// made; any other known field is skipped whole, whatever it holds. A number is
// taken as its text, so that one check serves both formats.
class EntryReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EntryReader> {
 public:
  EntryReader(PlanStream& stream, Entries& entries) : stream_(stream), entries_(entries) {}

  // Before each top-level value, at its first character.
  void begin() {
    stream_.mark();
    topLine_ = stream_.line();
    depth_ = 0;
    skipFrom_ = -1;
    entryDepth_ = 0;
    document_ = false;
    inObjects_ = false;
    topNames_ = 0;
    parseFailed_ = false;
    after_ = stream_.offset();
    kinds_.clear();
    replaying_ = 0;
  }

  // Parses a line that holds one whole value, in a copy that the parser
  // writes each string in place in; false where it holds anything else or is
  // refused.
  static constexpr size_t MAX_UTF8_BYTES = 4;

  bool parseLine(std::string_view line) {
    // The parser takes a NUL as the end, yet checks a character of several
    // bytes without looking for one: as many as the longest takes follow.
    copy_.assign(line.size() + MAX_UTF8_BYTES, '\0');
    std::memcpy(copy_.data(), line.data(), line.size());
    // Most lines are ASCII without an escape: such a line needs no check of
    // its encoding, nor of the surrogates that only an escape can give.
    plainText_ = plainAscii(line);
    rapidjson::InsituStringStream in(copy_.data());
    lineMode_ = true;
    bool parsed = plainText_ ? !parser_.Parse<LINE_FLAGS & ~rapidjson::kParseValidateEncodingFlag>(in, *this).IsError()
                             : !parser_.Parse<LINE_FLAGS>(in, *this).IsError();
    lineMode_ = false;
    plainText_ = false;
    if (!parsed) return false;
    // Anything after the value but blanks, a NUL too, is for the stream to
    // judge, as it judges the line when it arrives in pieces.
    for (size_t at = in.Tell(); at < line.size(); ++at) {
      if (line[at] != ' ' && line[at] != '\t' && line[at] != '\r') return false;
    }
    return true;
  }
  // After a byte order mark, which no token is.
  void skipped() { after_ = stream_.offset(); }
  // Parses the value at the reading position by the stream, which stops at its end.
  void parseStream() {
    PlanStream::Input input(stream_);
    rapidjson::ParseResult result = parser_.Parse<STREAM_FLAGS>(input, *this);
    // rapidjson refuses some numbers that a double holds, 0e999 or a long
    // integer with a negative exponent: such a one is taken, and the parse
    // goes on after it from the same containers, opened again.
    while (result.Code() == rapidjson::kParseErrorNumberTooBig && takeLongNumber(result.Offset())) {
      std::string opened;
      for (char kind : kinds_) opened += kind == '{' ? "{\"\":" : "[";
      opened += "null";  // for the number taken, ended whatever follows it
      replaying_ = static_cast<int>(kinds_.size() + std::count(kinds_.begin(), kinds_.end(), '{') + 1);
      Reopened in(opened, stream_);
      result = parser_.Parse<STREAM_FLAGS>(in, *this);
    }
    if (!problem_.empty()) return;
    if (!result.IsError() || (result.Code() == rapidjson::kParseErrorTermination && !parseFailed_)) return;
    parseFailed_ = true;
    size_t failedAt = result.Code() == rapidjson::kParseErrorTermination ? SIZE_MAX : result.Offset();
    // The token that failed begins after the last one taken, past blanks and
    // a comma or colon that was not the fault.
    auto at = [this](size_t offset) { return stream_.at(offset); };
    auto blanks = [&](size_t offset) {
      for (int c = at(offset); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = at(++offset)) {
      }
      return offset;
    };
    size_t start = blanks(after_);
    int c = at(start);
    if ((c == ',' || c == ':') && start != failedAt) start = blanks(start + 1);
    // Read as a lexer would have, which may reach past the stretch where the
    // parser did not, or not reach where it did.
    stream_.forgetTooLong();
    failedLine_ = stream_.lineAt(tokenEnd(start, at));
  }

  bool Null() {
    if (replaying_ > 0) return --replaying_, true;
    return taken(scalar(false, [] { return std::string("null"); }));
  }
  bool Bool(bool value) {
    if (replaying_ > 0) return --replaying_, true;
    return taken(scalar(
        false, [value] { return std::string(value ? "true" : "false"); }, true));
  }
  bool RawNumber(const char* raw, rapidjson::SizeType length, bool) {
    if (replaying_ > 0) return --replaying_, true;
    char digits[24];
    NumberText number = numberText(std::string_view(raw, length), digits);
    if (!number.finite) return refuseParse();
    std::string_view text = number.text;
    auto shown = [text] { return std::string(text); };
    if (number.whole || field_ == RANGE_NM) return taken(scalar(true, shown, false, text, true));
    return taken(scalar(false, shown, true, {}, true));
  }
  bool String(const char* value, rapidjson::SizeType length, bool) {
    if (replaying_ > 0) return --replaying_, true;
    if (!plainText_ && holdsSurrogate(value, length)) return refuseParse();
    std::string_view text(value, length);
    return taken(scalar(
        length > 0, [text] { return "\"" + std::string(text) + "\""; }, false, text));
  }

  bool StartObject() {
    if (replaying_ > 0) return --replaying_, true;
    kinds_.push_back('{');
    if (skipping()) return opened();
    if (depth_ == 0 || atObjects()) {
      // A top-level object is an entry until its list of objects makes it the document.
      ++depth_;
      entryDepth_ = depth_;
      entryLine_ = stream_.line();
      entryNames_ = 0;
      values_ = Values{};
      field_ = -1;
      if (document_) stream_.mark(bracket());
      return taken(true, bracket());
    }
    return taken(valueHolding("an object"), bracket());
  }
  bool StartArray() {
    if (replaying_ > 0) return --replaying_, true;
    kinds_.push_back('[');
    if (skipping()) return opened();
    if (depth_ == 0) return fail(lineLabel(topLine_) + ": an entry must be a JSON object, not an array");
    if (atObjects()) return fail(lineLabel(stream_.line()) + ": an entry must be a JSON object, not an array");
    if (depth_ == 1 && name_ == known_.objects) {
      // The listing's document: its objects are the entries.
      // Only the document's own keys may stand beside its objects.
      if (NameSet others = topNames_ & (nameBit(static_cast<int>(known_.columns)) - 1)) {
        return neitherEntryNorDocument(firstName(others));
      }
      document_ = true;
      inObjects_ = true;
      entryDepth_ = 0;
      ++depth_;
      return taken(true, bracket());
    }
    return taken(valueHolding("an array"), bracket());
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (replaying_ > 0) return --replaying_, true;
    if (!plainText_ && holdsSurrogate(text, length)) return refuseParse();
    if (skipping()) return taken(true);
    std::string_view name(text, length);
    int number = nameNumber(known_, name, known_.names.size());
    if (number < 0) return fail(where() + ": " + unknownName("key", name, known_.names.size()));
    if (document_ && depth_ == 1 && number < static_cast<int>(known_.columns)) return neitherEntryNorDocument(name);
    NameSet& given = depth_ == 1 ? topNames_ : entryNames_;
    if (given & nameBit(number)) return fail(where() + ": " + std::string(name) + " is given twice");
    given |= nameBit(number);
    name_ = number;
    field_ = number < FIELD_COUNT ? number : -1;
    return taken(true, bracket());
  }
  bool EndObject(rapidjson::SizeType) {
    kinds_.pop_back();
    if (skipping()) return taken(endSkipped(), bracket());
    if (depth_ == entryDepth_) {
      entryDepth_ = 0;
      PlanEntry entry{};
      std::string wrong = makeEntry(values_, entryLine_, entry, milesText_);
      if (!wrong.empty()) return fail(lineLabel(entryLine_) + ": " + wrong);
      wrong = entries_.add(entry);
      if (!wrong.empty()) return fail(wrong);
      if (document_) stream_.mark(bracket());
    }
    --depth_;
    return taken(true, bracket());
  }
  bool EndArray(rapidjson::SizeType) {
    kinds_.pop_back();
    if (skipping()) return taken(endSkipped(), bracket());
    if (atObjects()) inObjects_ = false;
    --depth_;
    return taken(true, bracket());
  }

  const std::string& problem() const { return problem_; }
  // Where the JSON stopped parsing: in the entry it began, or where it stopped.
  std::string parseFailure() const {
    if (!parseFailed_) return "";
    return (entryDepth_ > 0 ? lineLabel(entryLine_) : lineLabel(failedLine_)) + ": not a JSON object";
  }

 private:
  // Numbers as their text, to be judged as the plan's; the encoding checked.
  // Parsed by the stream, a value nests on the heap, however deep.
  static constexpr unsigned STREAM_FLAGS = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseValidateEncodingFlag |
                                           rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
  static constexpr unsigned LINE_FLAGS = (STREAM_FLAGS & ~rapidjson::kParseIterativeFlag) | rapidjson::kParseInsituFlag;
  // Parsed where it lies, a line nests on the stack, which this much bounds;
  // a line nested deeper is parsed again by the stream.
  static constexpr int DEEPEST_ON_STACK = 64;

  bool skipping() const { return skipFrom_ >= 0; }
  bool atObjects() const { return inObjects_ && depth_ == 2; }
  std::string where() const { return lineLabel(entryDepth_ > 0 ? entryLine_ : topLine_); }

  // After each value or mark taken, where the next token's search begins.
  bool taken(bool ok, size_t ahead = 0) {
    if (ok) after_ = stream_.offset() + ahead;
    return ok;
  }
  // By the stream, the parser gives a bracket before it reads it.
  size_t bracket() const { return lineMode_ ? 0 : 1; }
  bool opened() {
    if (lineMode_ && depth_ >= DEEPEST_ON_STACK) return false;
    ++depth_;
    return taken(true, bracket());
  }
  // Gives the number that the parser refused at an offset, where it is one a
  // double holds, and moves the reading position past it.
  bool takeLongNumber(size_t offset) {
    bool whole = false;
    size_t end = numberEnd(
        offset, [this](size_t at) { return stream_.at(at); }, whole);
    if (!whole || stream_.tooLong()) return false;
    stream_.at(end);  // read to, and no further
    std::string_view text = stream_.text(offset, end);
    std::string ended(text);
    if (!std::isfinite(std::strtod(ended.c_str(), nullptr))) return false;
    return RawNumber(text.data(), static_cast<rapidjson::SizeType>(text.size()), true);
  }
  // What the parser let by but JSON does not allow.
  bool refuseParse() {
    parseFailed_ = true;
    return false;
  }
  bool fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }
  bool neitherEntryNorDocument(std::string_view name) {
    return fail(lineLabel(topLine_) + ": an object holding both " + std::string(name) +
                " and a list of objects is neither an entry nor the listing's document");
  }
  std::string_view firstName(NameSet names) const {
    int number = 0;
    while (!(names & nameBit(number))) ++number;
    return known_.names[static_cast<size_t>(number)];
  }
  // An object or array as a field's value: wrong for a plan's field, else skipped whole.
  bool valueHolding(const std::string& shown) {
    if (field_ >= 0) return wrongValue(shown);
    if (lineMode_ && depth_ >= DEEPEST_ON_STACK) return false;
    skipFrom_ = depth_++;
    return true;
  }
  bool endSkipped() {
    if (--depth_ == skipFrom_) skipFrom_ = -1;
    return true;
  }
  bool wrongValue(const std::string& shown) {
    return fail(where() + ": " + FIELD_NAMES[field_] + " must be a whole number, not " + inQuotes(shown));
  }
  // The line of a value among the document's objects: a number is read to
  // the character after it, which may end the line.
  size_t valueLine(bool number) {
    size_t line = stream_.line();
    return number && !lineMode_ && stream_.at(stream_.offset()) == '\n' ? line + 1 : line;
  }
  // A value: kept, as text, when it is one of the plan's fields of an entry;
  // given is false for one that gives nothing. shown makes its text for a message.
  template <typename Shown>
  bool scalar(bool given, const Shown& shown, bool wrong = false, std::string_view text = {}, bool number = false) {
    if (skipping()) return true;
    if (depth_ == 0) return fail(lineLabel(topLine_) + ": an entry must be a JSON object, not " + shown());
    if (atObjects()) return fail(lineLabel(valueLine(number)) + ": an entry must be a JSON object, not " + shown());
    if (field_ < 0) return true;
    if (wrong) return wrongValue(shown());
    if (!given) {
      values_[field_].reset();
      return true;
    }
    std::string& kept = texts_[static_cast<size_t>(field_)];
    kept.assign(text);
    values_[field_] = kept;
    return true;
  }

  PlanStream& stream_;
  Entries& entries_;
  const KnownNames& known_ = knownNames();
  rapidjson::Reader parser_;
  size_t topLine_ = 1;    // where the top-level value began
  size_t entryLine_ = 1;  // where the entry being read began
  size_t failedLine_ = 1;
  size_t after_ = 0;    // the offset past the last token taken, by the stream
  int depth_ = 0;       // of the containers open
  int skipFrom_ = -1;   // the depth outside a value being skipped, or -1
  int entryDepth_ = 0;  // the depth inside the entry being read, or 0
  bool document_ = false;
  bool inObjects_ = false;
  bool parseFailed_ = false;
  bool lineMode_ = false;
  bool plainText_ = false;   // the line parsed is ASCII and holds no escape
  std::vector<char> copy_;   // of the line parsed
  std::vector<char> kinds_;  // of the containers open, '{' or '['
  int replaying_ = 0;        // events still to come of the containers opened again
  NameSet topNames_ = 0;     // the names given in the top-level object
  NameSet entryNames_ = 0;   // the names given in a document's entry
  int name_ = -1;            // the last name given
  int field_ = -1;           // the plan's field it is, or -1
  Values values_;
  std::array<std::string, FIELD_COUNT> texts_;  // what values_ holds
  MilesText milesText_;
  std::string problem_;
};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string readJson(PlanStream& stream, Entries& entries) {
  EntryReader reader(stream, entries);
  for (;;) {
    stream.mark();
    int next = stream.peek();
    while (next == ' ' || next == '\t' || next == '\r' || next == '\n') {
      stream.advance();
      next = stream.peek();
    }
    if (next == EOF) return "";
    reader.begin();
    // Most plans are JSON Lines: a line that holds one whole value is parsed
    // where it lies, which is quicker than by the stream. Any other is parsed
    // again by the stream, from the same state but for the entries already
    // taken, which are then given again with the same values. Each value may
    // begin with a byte order mark, as each plan may.
    if (std::string_view line; stream.restOfLine(line)) {
      std::string_view value = line;
      if (value.starts_with(BYTE_ORDER_MARK)) value.remove_prefix(BYTE_ORDER_MARK.size());
      if (reader.parseLine(value)) {
        stream.skipTo(line.data() + line.size());
        continue;
      }
      reader.begin();
    }
    if (stream.peek() == static_cast<unsigned char>(BYTE_ORDER_MARK[0])) {
      for (char mark : BYTE_ORDER_MARK) {
        int c = stream.peek();
        if (c != static_cast<unsigned char>(mark)) {
          // A mark begun but not finished: read through the byte that is wrong.
          if (c != EOF) stream.advance();
          if (stream.tooLong()) return "";
          return lineLabel(stream.line()) + ": not a JSON object";
        }
        stream.advance();
      }
      reader.skipped();
    }
    reader.parseStream();
    if (stream.tooLong() || stream.error() != 0) return "";
    if (!reader.problem().empty()) return reader.problem();
    std::string failure = reader.parseFailure();
    if (!failure.empty()) return failure;
  }
}

}  // namespace

std::string PlanEntry::where() const { return lineLabel(line); }

const std::string& PlanEntry::scaleCodeProblem() const {
  static const std::string none;
  return problems ? problems->scaleCode : none;
}

const std::string& PlanEntry::rangeProblem() const {
  static const std::string none;
  return problems ? problems->range : none;
}

PlanReading readPlan(int fd, const IsEditedFile& isEdited) {
  return readPlan([fd](char* data, size_t size, int& error) { return platform::readNext(fd, data, size, error); },
                  isEdited);
}

PlanReading readPlan(const PlanBytes& read, const IsEditedFile& isEdited, size_t bufferSize) {
  PlanReading reading;
  PlanStream stream(read, bufferSize);
  Entries entries;
  stream.skipByteOrderMark();
  bool json = stream.firstNonBlank() == '{';
  reading.problem = json ? readJson(stream, entries) : readTsv(stream, entries, isEdited);
  if (stream.tooLong()) reading.problem = tooLong(json ? "an entry" : "a line", stream.markLine(), stream.longest());
  reading.readError = stream.error();
  if (reading.problem.empty() && reading.readError == 0) reading.entries = entries.take();
  return reading;
}

void selectEntries(const std::vector<PlanEntry>& entries, common::Selection& selection) {
  // A run of numbers, as a listing gives them, is one range, so that a plan of
  // every object costs no range an entry; missingEntryRefusal names the entry
  // of a number past its section.
  for (size_t first = 0; first < entries.size();) {
    size_t last = first;
    while (last + 1 < entries.size() && entries[last + 1].type == entries[first].type &&
           entries[last].number < common::LAST_NUMBER && entries[last + 1].number == entries[last].number + 1) {
      ++last;
    }
    selection.ranges[entries[first].type].push_back(
        {entries[first].number, entries[last].number, false, entries[first].where()});
    first = last + 1;
  }
}

std::string missingEntryRefusal(const std::vector<PlanEntry>& plan, int type, int64_t count, const char* typeName,
                                const std::string& path) {
  auto past = std::upper_bound(plan.begin(), plan.end(), std::pair<int, int64_t>(type, count),
                               [](const std::pair<int, int64_t>& key, const PlanEntry& e) {
                                 return key.first != e.type ? key.first < e.type : key.second < e.number;
                               });
  if (past == plan.end() || past->type != type) return "";
  return common::missingObjectRefusal({{past->number, past->number, false, past->where()}}, count, typeName, path);
}

namespace {

// Reads the plan into request, or ends the form: refused at the plan's first
// problem, failed at a failed open or read.
int readPlanFile(console::Console& con, edits::EditRequest& request, const std::string& planPath) {
  bool standardInput = planPath == "-";
  common::File opened(standardInput ? nullptr : std::fopen(planPath.c_str(), "rb"));
  if (!standardInput && !opened) common::endWithSystemError(con, planPath, errno);
  PlanReading reading = readPlan(fileno(standardInput ? con.in : opened.get()), [&](const std::string& name) {
    return name == request.inputPath || platform::sameFile(name.c_str(), request.inputPath.c_str());
  });
  if (reading.problem.empty() && reading.readError != 0) common::endWithSystemError(con, planPath, reading.readError);
  if (reading.problem.empty() && reading.entries.empty()) reading.problem = "the plan names no object";
  if (!reading.problem.empty()) refuse(con, reading.problem);
  request.plan = std::move(reading.entries);
  selectEntries(request.plan, request.selection);
  return common::STATUS_DONE;
}

}  // namespace

int runPlannedEdit(console::Console& con, edits::EditRequest& request, const std::string& planPath) {
  int status = runForm(
      con, [&] { return readPlanFile(con, request, planPath); }, [] {});
  if (status != common::STATUS_DONE) return status;
  return edits::runBatchEdit(con, request);
}

}  // namespace commandline
