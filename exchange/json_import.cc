// ImportJson: the array is read through nlohmann-json's SAX interface, one
// event at a time, so that only the object being read is held besides the
// records already made.
#include <nlohmann/json.hpp>

#include <array>
#include <bitset>
#include <cstddef>
#include <istream>
#include <iterator>
#include <memory>

#include "core/device_record.h"
#include "exchange/device_exchange.h"
#include "exchange/device_rows.h"

namespace devicesieve {
namespace {

using Json = nlohmann::json;

// A successful parse goes kBeforeArray, kInArray, then kInObject and back for each row, and ends
// in kAfterArray. No depth count is needed, because an object or array inside a row is refused as
// soon as it starts.
enum class Place { kBeforeArray, kInArray, kInObject, kAfterArray };

// Each callback returns false to stop the parse at the first problem.
class DeviceSax : public nlohmann::json_sax<Json> {
 public:
  explicit DeviceSax(DeviceRows& rows) : rows_(rows) {}

  std::optional<ImportProblem> problem;

  bool null() override { return Value(Kind::kNull, ""); }
  bool boolean(bool value) override { return Value(Kind::kOther, value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override {
    return Number(value, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    // An unsigned value may not fit in int64_t and could turn negative, so anything above
    // kMaxResolution becomes kMaxResolution + 1, which Number then refuses. This relies on no
    // field's maximum being larger than kMaxResolution. The message still shows the digits as
    // read, since the text is made from the uncut value.
    const auto max = static_cast<number_unsigned_t>(kMaxResolution);
    return Number(value > max ? max + 1 : static_cast<std::int64_t>(value), std::to_string(value));
  }
  // The parser also reports integers too large for 64 bits here, so in a number field both 1.5 and
  // a 30-digit integer end as out of range. 1.0 is refused as well, though its value is whole.
  bool number_float(number_float_t, const string_t& text) override {
    return Value(Kind::kNonInteger, text);
  }
  bool string(string_t& value) override { return Value(Kind::kString, value); }
  bool binary(binary_t&) override { return Value(Kind::kOther, "binary"); }

  bool start_object(std::size_t) override {
    if (place_ == Place::kInArray) {
      place_ = Place::kInObject;
      ++row_;
      // Only the seen flags are cleared; vid_, pid_ and numbers_ keep the previous row's values.
      // That does no harm, because end_object demands all eight keys and each key's value is
      // either stored anew or stops the parse.
      seen_.reset();
      key_ = kFieldCount;
      return true;
    }
    if (place_ == Place::kInObject) {
      return WrongType("an object");
    }
    return NotArrayOfObjects();
  }
  bool key(string_t& name) override {
    for (std::size_t index = 0; index < kFieldCount; ++index) {
      if (name == kExchangeFields[index]) {
        return Key(index, name);
      }
    }
    if (name == kVendorField) {
      return Key(kVendorIndex, name);
    }
    if (name == kProductField) {
      return Key(kProductIndex, name);
    }
    // With no current field, Problem leaves the field name empty and the unknown key appears only
    // as what was found.
    key_ = kFieldCount;
    return Fail(Problem(ImportProblemKind::kJsonUnknownKey, name));
  }
  // Reports the first missing key in the order of kExchangeFields, whatever order the object used.
  // The vendor and product keys lie outside the loop, so a row may leave them out.
  bool end_object() override {
    for (std::size_t index = 0; index < kFieldCount; ++index) {
      if (!seen_[index]) {
        key_ = index;
        return Fail(Problem(ImportProblemKind::kJsonMissingKey, ""));
      }
    }
    rows_.Append(row_, vid_, pid_, numbers_);
    place_ = Place::kInArray;
    key_ = kFieldCount;
    return true;
  }
  bool start_array(std::size_t) override {
    if (place_ == Place::kBeforeArray) {
      place_ = Place::kInArray;
      return true;
    }
    if (place_ == Place::kInObject) {
      return WrongType("an array");
    }
    return NotArrayOfObjects();
  }
  bool end_array() override {
    place_ = Place::kAfterArray;
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // The library's words after its own "[json.exception...] " prefix.
    std::string_view what = error.what();
    if (const std::size_t end = what.find("] "); what.starts_with("[") && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    // Built without Problem, so the row and field keep their defaults: the library's message
    // already says where the text went wrong.
    ImportProblem found;
    found.kind = ImportProblemKind::kJsonSyntax;
    found.format = ExchangeFormat::kJson;
    found.found = std::string(what);
    return Fail(std::move(found));
  }

 private:
  enum class Kind { kNull, kString, kNonInteger, kOther };
  // These two follow the eight fields, at 8 and 9, so seen_ can catch their repeats, but they must
  // never index kExchangeFields. kVendorIndex equals the "no key" value of key_; the two don't
  // clash because inside an object a key always comes before its value.
  static constexpr std::size_t kVendorIndex = kFieldCount;
  static constexpr std::size_t kProductIndex = kFieldCount + 1;

  // Keeps the first problem and returns false, so a callback can record it and stop the parse in
  // one statement.
  bool Fail(ImportProblem found) {
    if (!problem) {
      problem = std::move(found);
    }
    return false;
  }

  ImportProblem Problem(ImportProblemKind kind, std::string_view found) const {
    ImportProblem result;
    result.kind = kind;
    result.row = row_;
    result.field = key_ < kFieldCount ? std::string(kExchangeFields[key_]) : std::string();
    result.found = std::string(found);
    result.format = ExchangeFormat::kJson;
    return result;
  }

  bool NotArrayOfObjects() {
    ImportProblem found = Problem(ImportProblemKind::kJsonNotArrayOfObjects, "");
    // Rows count from 1 and row_ is the last object started, so the offending element is the next
    // one: in [{...}, 5] the 5 is reported as row 2. Row 0 stands for a problem with the top-level
    // value itself.
    found.row = place_ == Place::kInArray ? row_ + 1 : 0;
    return Fail(std::move(found));
  }

  bool WrongType(std::string_view found) {
    if (key_ == kVendorIndex || key_ == kProductIndex) {
      ImportProblem result = Problem(ImportProblemKind::kJsonWrongType, found);
      result.field = key_ == kVendorIndex ? kVendorField : kProductField;
      return Fail(std::move(result));
    }
    return Fail(Problem(ImportProblemKind::kJsonWrongType, found));
  }

  bool Key(std::size_t index, std::string_view name) {
    key_ = index;
    // The SAX interface passes repeated keys on as they come, so without this check the later
    // value would silently replace the earlier one.
    if (seen_[index]) {
      ImportProblem found = Problem(ImportProblemKind::kJsonRepeatedKey, "");
      found.field = std::string(name);
      return Fail(std::move(found));
    }
    seen_[index] = true;
    return true;
  }

  bool Value(Kind kind, std::string_view text) {
    if (place_ != Place::kInObject) {
      return NotArrayOfObjects();
    }
    if (key_ == kVendorIndex || key_ == kProductIndex) {
      // Vendor and product texts are accepted and dropped; nothing of them reaches the record.
      return kind == Kind::kString || kind == Kind::kNull || WrongType(text);
    }
    if (key_ == kVidIndex || key_ == kPidIndex) {
      if (kind != Kind::kString) {
        return WrongType(text);
      }
      std::string& id = key_ == kVidIndex ? vid_ : pid_;
      if (std::optional<ImportProblem> found = rows_.ReadId(row_, key_, text, id)) {
        return Fail(*std::move(found));
      }
      return true;
    }
    if (kind == Kind::kNonInteger) {
      return Fail(Problem(ImportProblemKind::kNumberOutOfRange, text));
    }
    return WrongType(kind == Kind::kString ? "a string" : text);
  }

  bool Number(std::int64_t value, const std::string& text) {
    if (place_ != Place::kInObject) {
      return NotArrayOfObjects();
    }
    // These must be ruled out first: MaxOfField and the subtraction below hold only for indexes 2
    // to 7, which land in numbers_[0] to numbers_[5].
    if (key_ == kVidIndex || key_ == kPidIndex || key_ == kVendorIndex || key_ == kProductIndex) {
      return WrongType(text);
    }
    if (value < 0 || value > MaxOfField(key_)) {
      return Fail(Problem(ImportProblemKind::kNumberOutOfRange, text));
    }
    numbers_[key_ - 2] = value;
    return true;
  }

  DeviceRows& rows_;
  Place place_ = Place::kBeforeArray;
  std::size_t row_ = 0;
  std::size_t key_ = kFieldCount;
  std::bitset<kFieldCount + 2> seen_;
  std::string vid_;
  std::string pid_;
  std::array<std::int64_t, 6> numbers_{};
};

// The stream's bytes for the parser, read in blocks: the parser takes one
// character at a time, which a stream synchronised with C's standard input would
// otherwise give through a call each.
class BlockSource {
 public:
  // The first block is read at once, so AtEnd is right before any Advance, even for empty input.
  explicit BlockSource(std::istream& in) : in_(in) { Fill(); }

  bool AtEnd() const { return at_ == size_; }
  char Current() const { return buffer_[at_]; }
  // Must not be called at the end: at_ would pass size_ and AtEnd would turn false again.
  void Advance() {
    if (++at_ == size_) {
      Fill();
    }
  }

 private:
  void Fill() {
    at_ = 0;
    size_ = 0;
    // A short last block sets the stream's fail state yet still delivers bytes, so gcount decides.
    // For 70,000 bytes the blocks hold 65,536 and 4,464, and the next read gives 0, which leaves
    // at_ equal to size_, the end.
    if (in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size())) ||
        in_.gcount() > 0) {
      size_ = static_cast<std::size_t>(in_.gcount());
    }
  }

  std::istream& in_;
  std::array<char, std::size_t{64} << 10> buffer_{};
  std::size_t at_ = 0;
  std::size_t size_ = 0;
};

// An input iterator over a BlockSource; the default one is the end.
class BlockIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  BlockIterator() = default;
  explicit BlockIterator(BlockSource& source) : source_(&source) {}

  char operator*() const { return source_->Current(); }
  BlockIterator& operator++() {
    source_->Advance();
    return *this;
  }
  BlockIterator operator++(int) {
    BlockIterator before = *this;
    source_->Advance();
    return before;
  }
  // Tells only whether both are at the end or both are not, which is enough for comparing with the
  // end iterator but says nothing about position.
  friend bool operator==(const BlockIterator& a, const BlockIterator& b) {
    return a.AtEnd() == b.AtEnd();
  }

 private:
  bool AtEnd() const { return source_ == nullptr || source_->AtEnd(); }

  BlockSource* source_ = nullptr;
};

}  // namespace

ImportResult ImportJson(std::istream& in, const TextConversions& conversions) {
  DeviceRows rows(ExchangeFormat::kJson, ExchangeEncoding::kUtf8, conversions);
  DeviceSax sax(rows);
  ImportResult result;
  // On the heap because the object holds its 64 KiB buffer within itself.
  auto source = std::make_unique<BlockSource>(in);
  const bool parsed = Json::sax_parse(BlockIterator(*source), BlockIterator(), &sax);
  // A read failure looks like the end of input to the parser. Cut inside the array, it already
  // gives a syntax error; if it comes after the closing bracket the parse succeeds, and only the
  // stream's bad state shows it.
  if (parsed && !sax.problem && in.bad()) {
    ImportProblem problem;
    problem.kind = ImportProblemKind::kJsonSyntax;
    problem.format = ExchangeFormat::kJson;
    problem.found = "the input could not be read";
    sax.problem = std::move(problem);
  }
  // A syntax error is found where reading stops; the rows before it were
  // complete, and an identity key they repeat comes first.
  result.problem = rows.FirstProblem(std::move(sax.problem));
  // Records are handed over only when there is no problem at all, so a failed import never yields
  // some of its rows.
  if (!result.problem) {
    result.records = rows.TakeRecords();
  }
  return result;
}

}  // namespace devicesieve
