#include "plans/json.h"

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "plans/fields.h"
#include "plans/flat_line.h"
#include "plans/json_text.h"

namespace plans {
namespace {

// Reads the entries of one top-level JSON value as the parser meets it: an
// entry, or the listing's document, whose "objects" are entries. Only the
// fields a plan takes are kept, each in a string of its own that the next
// entry reuses, so that an entry costs no tree of its values and no string
// made; any other known field is skipped whole, whatever it holds. A number is
// taken as its text, so that one check serves both formats.
class EntryReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EntryReader> {
 public:
  EntryReader(PlanStream& stream, Entries& entries, const IsEditedFile& isEdited, Places* places)
      : stream_(stream), entries_(entries), isEdited_(isEdited), places_(places) {}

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
    fileGiven_ = false;
    hexGiven_ = false;
    kinds_.clear();
    replaying_ = 0;
  }

  // Parses a line that holds one whole value, in a copy that the parser
  // writes each string in place in; false where it holds anything else or is
  // refused.
  static constexpr size_t MAX_UTF8_BYTES = 4;

  bool parseLine(std::string_view line) {
    // Most lines are ASCII without an escape: such a line needs no check of
    // its encoding, nor of the surrogates that only an escape can give, and
    // most of them are one object of plain values, read here without the parser.
    plainText_ = plainAscii(line);
    if (plainText_) {
      lineMode_ = true;
      FlatLine flat = readFlatLine(line, *this);
      lineMode_ = false;
      if (flat != FlatLine::other) {
        plainText_ = false;
        return flat == FlatLine::parsed;
      }
      begin();  // for the parser, from the line's start again
      plainText_ = true;
    }
    // The parser takes a NUL as the end, yet checks a character of several
    // bytes without looking for one: as many as the longest takes follow.
    copy_.assign(line.size() + MAX_UTF8_BYTES, '\0');
    std::memcpy(copy_.data(), line.data(), line.size());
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
  // Parses the value at the reading position by the stream, which stops at its end.
  void parseStream() {
    PlanStream::Input input(stream_);
    mayTakeOver_ = true;
    rapidjson::ParseResult result = parser_.Parse<STREAM_FLAGS>(input, *this);
    mayTakeOver_ = false;
    if (takenOver_) {
      takenOver_ = false;
      result = readObjects();
    }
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
    failedLine_ = stream_.lineOf(result.Offset());
    notANumber(result.Offset());
  }

  bool Null() {
    if (replaying_ > 0) return --replaying_, true;
    return scalar(false, [] { return std::string("null"); });
  }
  bool Bool(bool value) {
    if (replaying_ > 0) return --replaying_, true;
    return scalar(
        false, [value] { return std::string(value ? "true" : "false"); }, true);
  }
  bool RawNumber(const char* raw, rapidjson::SizeType length, bool) {
    if (replaying_ > 0) return --replaying_, true;
    NumberText number = numberText(std::string_view(raw, length));
    // Too large for a double: no whole number for a plan's field, and no JSON a plan may hold elsewhere.
    if (!number.finite) return inEntryField() ? wrongValue(std::string(number.text)) : refuseParse();
    std::string_view text = number.text;
    auto shown = [text] { return std::string(text); };
    if (number.whole || field_ == RANGE_NM) return scalar(true, shown, false, text, true);
    return scalar(false, shown, true, {}, true);
  }
  bool String(const char* value, rapidjson::SizeType length, bool) {
    if (replaying_ > 0) return --replaying_, true;
    if (!plainText_ && holdsSurrogate(value, length)) return refuseParse();
    std::string_view text(value, length);
    // The listing's document names its file, as a TSV row of many files does:
    // judged once the object is known to be the document.
    // A name that is no UTF-8 is in "file_hex" exactly, and in "file" only as shown.
    if ((name_ == FILE_NAME || name_ == FILE_HEX) && depth_ == 1 && !skipping()) {
      std::string bytes;
      if (name_ == FILE_HEX && common::bytesOfHex(text, bytes)) {
        file_ = bytes;
        fileGiven_ = hexGiven_ = true;
      } else if (name_ == FILE_NAME && !hexGiven_) {
        file_.assign(text);
        fileGiven_ = true;
      }
      if (document_ && !ofTheEditedFile()) return false;
    }
    return scalar(
        length > 0, [text] { return "\"" + std::string(text) + "\""; }, false, text);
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
      placeValues_ = PlaceValues{};
      field_ = -1;
      placeField_ = -1;
      if (document_) stream_.mark(bracket());
      return true;
    }
    return valueHolding("an object");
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
      if (!ofTheEditedFile()) return false;
      inObjects_ = true;
      entryDepth_ = 0;
      ++depth_;
      // Its plain objects are read quicker without the parser, which stops here.
      takenOver_ = mayTakeOver_;
      return !takenOver_;
    }
    return valueHolding("an array");
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (replaying_ > 0) return --replaying_, true;
    if (!plainText_ && holdsSurrogate(text, length)) return refuseParse();
    if (skipping()) return true;
    std::string_view name(text, length);
    int number = nameNumber(known_, name, known_.names.size());
    if (number < 0) return fail(where() + ": " + unknownName("key", name, known_.names.size()));
    if (document_ && depth_ == 1 && number < static_cast<int>(known_.columns)) return neitherEntryNorDocument(name);
    NameSet& given = depth_ == 1 ? topNames_ : entryNames_;
    if (given & nameBit(number)) return fail(where() + ": " + std::string(name) + " is given twice");
    given |= nameBit(number);
    name_ = number;
    field_ = number < FIELD_COUNT ? number : -1;
    placeField_ = placeFieldOf(number);
    if (!lineMode_) keyEnd_ = stream_.offset();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    kinds_.pop_back();
    if (skipping()) return endSkipped();
    if (depth_ == entryDepth_) {
      entryDepth_ = 0;
      PlanEntry entry{};
      std::string wrong = makeEntry(values_, entryLine_, entry, milesText_);
      if (!wrong.empty()) return fail(lineLabel(entryLine_) + ": " + wrong);
      if (places_ != nullptr) {
        wrong = places_->add(entry, placeValues_);
        if (!wrong.empty()) return fail(lineLabel(entryLine_) + ": " + wrong);
      } else {
        wrong = entries_.add(entry, placeOf(entry.type, placeValues_));
        if (!wrong.empty()) return fail(wrong);
      }
      if (document_) stream_.mark(bracket());
    }
    --depth_;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    kinds_.pop_back();
    if (skipping()) return endSkipped();
    if (atObjects()) inObjects_ = false;
    --depth_;
    return true;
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

  // The document's objects from after their "[": each read by readFlatObject
  // while it can be, then the rest by the parser, from the containers open
  // then, opened again; its result.
  rapidjson::ParseResult readObjects() {
    stream_.advance();  // the "[", which the parser stopped before
    bool afterValue = false, afterComma = false;
    for (;;) {
      int c = stream_.peek();
      while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        stream_.advance();
        c = stream_.peek();
      }
      if (afterValue && c == ',') {
        stream_.advance();
        afterValue = false;
        afterComma = true;
        continue;
      }
      if (c == ']' && !afterComma) {
        stream_.advance();
        EndArray(0);
        return resume("{\"\":null", 3);
      }
      if (c != '{' || afterValue) break;
      stream_.mark();
      std::string_view held = stream_.ahead(false);
      size_t length = 0;
      FlatLine read = readFlat(held, length);
      if (read == FlatLine::cutShort) read = readFlat(held = stream_.ahead(true), length);
      if (read == FlatLine::stopped) return rapidjson::ParseResult(rapidjson::kParseErrorTermination, stream_.offset());
      if (read != FlatLine::parsed) break;
      stream_.skipTo(held.data() + length);
      stream_.mark();
      afterValue = true;
      afterComma = false;
    }
    // The parser goes on where these left off: a value read, and maybe a comma after it.
    if (afterValue) return resume("{\"\":[null", 4);
    return afterComma ? resume("{\"\":[null,", 4) : resume("{\"\":[", 3);
  }
  // readFlatObject over one of the document's objects, as a line is read;
  // what it began of an object it did not finish is undone.
  FlatLine readFlat(std::string_view held, size_t& length) {
    int depth = depth_;
    size_t kinds = kinds_.size();
    lineMode_ = plainText_ = true;
    FlatLine read = readFlatObject(held, *this, length);
    lineMode_ = plainText_ = false;
    if (read == FlatLine::parsed || read == FlatLine::stopped) return read;
    depth_ = depth;
    kinds_.resize(kinds);
    entryDepth_ = 0;
    field_ = -1;
    return read;
  }
  // Parses on from the reading position, after a text that opens the containers open there.
  rapidjson::ParseResult resume(std::string_view opening, int events) {
    replaying_ = events;
    Reopened in(opening, stream_);
    return parser_.Parse<STREAM_FLAGS>(in, *this);
  }
  // Refuses the document when its "file" names another file than the one edited.
  bool ofTheEditedFile() {
    if (!fileGiven_ || !isEdited_ || isEdited_(file_)) return true;
    return fail(lineLabel(topLine_) + ": " + otherFileProblem("the listing", file_));
  }
  // Whether a place's value of the wrong kind is refused: in a plan by place,
  // where the row needs it; a plan by offset ignores it, as its other keys.
  bool placeFieldJudged() const { return placeField_ >= 0 && placeField_ <= KIND_CODE && places_ != nullptr; }
  // Whether a value is a plan's field of an entry.
  bool inEntryField() const { return !skipping() && entryDepth_ > 0 && depth_ == entryDepth_ && field_ >= 0; }
  // Where the parse stopped at offset inside the value of a plan's field
  // that is no JSON value (NaN, Infinity, 0x10, a sign alone), refuses it as
  // no whole number, as its TSV column would be.
  void notANumber(size_t offset) {
    if (!inEntryField() || keyEnd_ < stream_.markAt()) return;
    auto blank = [](int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t at = keyEnd_;
    while (blank(stream_.at(at))) ++at;
    if (stream_.at(at) != ':') return;
    do {
      ++at;
    } while (blank(stream_.at(at)));
    size_t start = at;
    for (int c = stream_.at(at); c != EOF && c != '\0' && !blank(c) && !std::strchr(",:}]\"{[", c);
         c = stream_.at(++at)) {
    }
    if (stream_.tooLong() || offset < start || offset >= at) return;
    std::string word(stream_.text(start, at));
    wrongValue(word);
  }
  bool atObjects() const { return inObjects_ && depth_ == 2; }
  std::string where() const { return lineLabel(entryDepth_ > 0 ? entryLine_ : topLine_); }

  // By the stream, the parser gives a bracket before it reads it.
  size_t bracket() const { return lineMode_ ? 0 : 1; }
  bool opened() {
    if (lineMode_ && depth_ >= DEEPEST_ON_STACK) return false;
    ++depth_;
    return true;
  }
  // Gives the number that the parser refused at an offset, where it is one a
  // double holds, and moves the reading position past it.
  bool takeLongNumber(size_t offset) {
    size_t end = 0;
    if (!longNumberEnd(offset, end) || stream_.tooLong()) return false;
    stream_.at(end);  // read to, and no further
    std::string_view text = stream_.text(offset, end);
    return RawNumber(text.data(), static_cast<rapidjson::SizeType>(text.size()), true);
  }
  // Where the number at an offset ends, at the first character that does not
  // continue it: the parser stops inside a number too big for it and tells
  // only where it began. False where JSON's grammar does not take it whole.
  bool longNumberEnd(size_t offset, size_t& end) {
    auto digit = [this](size_t at) {
      int c = stream_.at(at);
      return c >= '0' && c <= '9';
    };
    auto digits = [&](size_t& at) {
      if (!digit(at)) return false;
      while (digit(++at)) {
      }
      return true;
    };
    end = offset + (stream_.at(offset) == '-');
    if (stream_.at(end) == '0') {
      ++end;
    } else if (!digits(end)) {
      return false;
    }
    if (stream_.at(end) == '.' && !digits(++end)) return false;
    if (stream_.at(end) == 'e' || stream_.at(end) == 'E') {
      int sign = stream_.at(++end);
      if (sign == '+' || sign == '-') ++end;
      if (!digits(end)) return false;
    }
    return true;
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
    if (field_ >= 0 || placeFieldJudged()) return wrongValue(shown);
    if (lineMode_ && depth_ >= DEEPEST_ON_STACK) return false;
    skipFrom_ = depth_++;
    return true;
  }
  bool endSkipped() {
    if (--depth_ == skipFrom_) skipFrom_ = -1;
    return true;
  }
  bool wrongValue(const std::string& shown) {
    const char* name = field_ >= 0 ? FIELD_NAMES[field_] : PLACE_FIELD_NAMES[placeField_];
    return fail(where() + ": " + name + " must be a whole number, not " + inQuotes(shown));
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
    if (field_ < 0 && placeField_ < 0) return true;
    if (wrong && (field_ >= 0 || placeFieldJudged())) return wrongValue(shown());
    if (field_ < 0) {
      // A place's value, kept as the fields are.
      if (!given || wrong) {
        placeValues_[placeField_].reset();
        return true;
      }
      std::string& kept = placeTexts_[static_cast<size_t>(placeField_)];
      kept.assign(text);
      placeValues_[placeField_] = kept;
      return true;
    }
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
  const IsEditedFile& isEdited_;
  Places* places_;  // the rows by place go there instead, where given
  const KnownNames& known_ = knownNames();
  const int FILE_NAME = static_cast<int>(known_.columns);  // the number of the document's "file"
  size_t keyEnd_ = 0;                                      // where, parsed by the stream, the last key ended
  std::string file_;                                       // the top-level object's "file"
  const int FILE_HEX = FILE_NAME + 1;                      // and of its "file_hex"
  bool fileGiven_ = false;
  bool hexGiven_ = false;
  rapidjson::Reader parser_;
  size_t topLine_ = 1;    // where the top-level value began
  size_t entryLine_ = 1;  // where the entry being read began
  size_t failedLine_ = 1;
  int depth_ = 0;       // of the containers open
  int skipFrom_ = -1;   // the depth outside a value being skipped, or -1
  int entryDepth_ = 0;  // the depth inside the entry being read, or 0
  bool document_ = false;
  bool inObjects_ = false;
  bool parseFailed_ = false;
  bool lineMode_ = false;
  bool mayTakeOver_ = false;  // the document's objects may be read without the parser
  bool takenOver_ = false;    // and are to be, from the reading position
  bool plainText_ = false;    // the line parsed is ASCII and holds no escape
  std::vector<char> copy_;    // of the line parsed
  std::vector<char> kinds_;   // of the containers open, '{' or '['
  int replaying_ = 0;         // events still to come of the containers opened again
  NameSet topNames_ = 0;      // the names given in the top-level object
  NameSet entryNames_ = 0;    // the names given in a document's entry
  int name_ = -1;             // the last name given
  int field_ = -1;            // the plan's field it is, or -1
  int placeField_ = -1;       // the place's field it is, or -1
  Values values_;
  std::array<std::string, FIELD_COUNT> texts_;  // what values_ holds
  PlaceValues placeValues_;
  std::array<std::string, PLACE_FIELD_COUNT> placeTexts_;
  MilesText milesText_;
  std::string problem_;
};

}  // namespace

std::string readJson(PlanStream& stream, Entries& entries, const IsEditedFile& isEdited, Places* places) {
  EntryReader reader(stream, entries, isEdited, places);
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
    // taken, which are then given again with the same values.
    if (next == static_cast<unsigned char>(BYTE_ORDER_MARK[0])) {
      for (char mark : BYTE_ORDER_MARK) {
        if (stream.peek() != static_cast<unsigned char>(mark)) {
          // A mark begun but not finished, which no token begins with.
          if (stream.tooLong()) return "";
          return lineLabel(stream.line()) + ": not a JSON object";
        }
        stream.advance();
      }
      return misplacedByteOrderMark(stream.line());
    }
    if (std::string_view line; stream.restOfLine(line)) {
      if (reader.parseLine(line)) {
        stream.skipTo(line.data() + line.size());
        continue;
      }
      reader.begin();
    }
    reader.parseStream();
    if (stream.tooLong() || stream.error() != 0) return "";
    if (!reader.problem().empty()) return reader.problem();
    std::string failure = reader.parseFailure();
    if (!failure.empty()) return failure;
  }
}

}  // namespace plans
