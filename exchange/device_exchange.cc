#include "exchange/device_exchange.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/decimal_number.h"
#include "core/device_record.h"
#include "core/identity_key.h"
#include "exchange/csv.h"
#include "exchange/device_rows.h"

namespace devicesieve {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::size_t kOutputBlock = std::size_t{256} << 10;

constexpr RecordSlot kNumberSlots[] = {kWidthSlot, kHeightSlot, kAssistSlot,
                                       kSdkSlot,   kCustomSlot, kReserveSlot};
constexpr std::size_t kSeparatorPositions[] = {4, 9, 14, 19, 22, 25, 28};

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) {
    any |= static_cast<unsigned char>(c);
  }
  return any < 0x80;
}

std::string_view Slot(std::string_view record, RecordSlot slot) {
  return record.substr(slot.position, slot.width);
}

// A number field's digits without the zeros that pad it, "0" for zero.
std::string_view Unpadded(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') {
    digits.remove_prefix(1);
  }
  return digits;
}

// Bytes that do not start a well-formed sequence become U+FFFD each, so that the
// JSON text stays UTF-8 whatever a names database holds.
std::string ValidUtf8(std::string_view text) {
  std::string valid;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      valid.append(kReplacementCharacter);
      ++at;
      continue;
    }
    valid.append(text.substr(at, length));
    at += length;
  }
  return valid;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// The text an id is written as: the record bytes when they are ASCII or the
// output is code page 936, else converted to UTF-8 (which the check pass has
// shown to work).
std::string_view IdText(std::string_view id, bool utf8, const TextConversions& conversions,
                        std::string& scratch) {
  if (!utf8 || IsAscii(id)) {
    return id;
  }
  scratch = conversions.utf8FromRecord(id).value_or(std::string());
  return scratch;
}

// The text goes out in blocks of about 256 KiB: blocks of 64 KiB made four times
// the writes, a tenth of JSON's time. A row is written straight into the block,
// which always has room for one of kRoom bytes once FlushWhenFull has been called.
class BlockWriter {
 public:
  static constexpr std::size_t kRoom = 256;

  explicit BlockWriter(const ExportWriter& write)
      : write_(write), block_(std::make_unique_for_overwrite<char[]>(kOutputBlock + kRoom)) {}

  char* Place() { return block_.get() + used_; }
  // Where a block counts as full: a place before it has room for a row.
  const char* Full() const { return block_.get() + kOutputBlock; }
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - block_.get()); }

  bool Append(std::string_view text) {
    if (used_ + text.size() > kOutputBlock + kRoom) {
      if (!Flush()) {
        return false;
      }
      if (text.size() > kOutputBlock) {
        return write_(text);
      }
    }
    std::memcpy(block_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return true;
  }
  bool FlushWhenFull() { return used_ < kOutputBlock || Flush(); }
  bool Flush() {
    const bool written = used_ == 0 || write_(std::string_view(block_.get(), used_));
    used_ = 0;
    return written;
  }

 private:
  const ExportWriter& write_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

// The helpers of the plain rows are inlined into the loops over the records,
// where the compiler would otherwise call some of them for each record.
#if defined(__GNUC__)
#define DEVICESIEVE_ROW_INLINE [[gnu::always_inline]] inline
#else
#define DEVICESIEVE_ROW_INLINE inline
#endif

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = kEveryByte * 0x80;

// Whether a byte of the word is below n (n at most 0x80).
constexpr bool HasByteBelow(std::uint64_t word, std::uint8_t n) {
  return ((word - kEveryByte * n) & ~word & kHighBits) != 0;
}

constexpr bool HasByte(std::uint64_t word, char c) {
  return HasByteBelow(word ^ (kEveryByte * static_cast<std::uint8_t>(c)), 1);
}

// Ids that every format writes as they are: ASCII without a control character
// or a byte that CSV quotes or JSON escapes. Most records have such ids; the
// eight id bytes of a normal record are tested at once.
DEVICESIEVE_ROW_INLINE bool HasPlainIds(std::string_view record) {
  std::uint32_t vid = 0;
  std::uint32_t pid = 0;
  std::memcpy(&vid, record.data() + kVidSlot.position, sizeof vid);
  std::memcpy(&pid, record.data() + kPidSlot.position, sizeof pid);
  const std::uint64_t ids = vid | (std::uint64_t{pid} << 32);
  return (ids & kHighBits) == 0 && !HasByteBelow(ids, 0x20) && !HasByte(ids, ',') &&
         !HasByte(ids, '"') && !HasByte(ids, '\\');
}

// How many records ahead each pass over the records asks for a text, so that
// reading a long list does not wait for memory at each record.
constexpr std::size_t kFetchAhead = 16;

// The rows of a list as its lines.
class ListRows {
 public:
  explicit ListRows(const DeviceLines& lines) : lines_(lines) {}

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  std::string_view operator[](std::size_t i) const { return lines_[i]; }
  bool IsNormalRecordAt(std::size_t i) const { return IsNormalRecord(lines_[i]); }
  void FetchAhead(std::size_t i) const {
#if defined(__GNUC__)
    if (i + kFetchAhead < lines_.size()) {
      __builtin_prefetch(lines_[i + kFetchAhead].data());
    }
#endif
  }

 private:
  const DeviceLines& lines_;
};

// A normal record and its line feed in a list's text.
constexpr std::size_t kLineStride = kRecordLength + 1;

// The rows of a list whose text (see DeviceLines::LinesText) is kLineStride
// bytes a line, read from the text at that stride rather than through the
// lines' spans: row i is the kRecordLength bytes at kLineStride * i. While rows
// 0 to i - 1 are normal records, line i starts there, so it is a normal record
// exactly when those bytes are one, hold no line feed (among the ids, the only
// bytes the form leaves open) and the line feed follows them; then it is row i.
// The rows are read only up to the first that is no normal record.
class StridedRows {
 public:
  StridedRows(std::string_view text, std::size_t count) : text_(text.data()), count_(count) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t i) const {
    return {text_ + kLineStride * i, kRecordLength};
  }
  bool IsNormalRecordAt(std::size_t i) const {
    const std::string_view row = (*this)[i];
    std::uint64_t firstBytes = 0;
    std::memcpy(&firstBytes, row.data(), sizeof firstBytes);
    return text_[kLineStride * i + kRecordLength] == '\n' && IsNormalRecord(row) &&
           !HasByte(firstBytes, '\n') && row[kPidSlot.position + kIdLength - 1] != '\n';
  }
  void FetchAhead(std::size_t i) const {
#if defined(__GNUC__)
    if (i + kFetchAhead < count_) {
      __builtin_prefetch(text_ + kLineStride * (i + kFetchAhead));
    }
#endif
  }

 private:
  const char* text_;
  std::size_t count_;
};

// A literal text, without its closing zero.
template <std::size_t kSize>
DEVICESIEVE_ROW_INLINE char* CopyText(char* at, const char (&text)[kSize]) {
  std::memcpy(at, text, kSize - 1);
  return at + (kSize - 1);
}

// A number field's digits without their padding zeros, "0" for zero: 4 bytes
// to store, of which the first length count.
struct UnpaddedDigits {
  std::array<char, 4> bytes;
  std::size_t length;
};

// On little-endian machines the field is read as a word and shifted past its
// padding, counted without a branch: the zero bits below the first byte that is
// not '0'.
template <std::size_t kWidth>
DEVICESIEVE_ROW_INLINE UnpaddedDigits ReadUnpadded(const char* digits) {
  UnpaddedDigits unpadded{};
  std::size_t padding = 0;
  if constexpr (std::endian::native == std::endian::little) {
    using Word = std::conditional_t<kWidth == 4, std::uint32_t, std::uint16_t>;
    static_assert(sizeof(Word) == kWidth);
    Word word = 0;
    std::memcpy(&word, digits, kWidth);
    const auto notZero = static_cast<Word>(word ^ static_cast<Word>(0x30303030u));
    padding = std::min<std::size_t>(kWidth - 1,
                                    static_cast<std::size_t>(std::countr_zero(notZero)) / 8);
    word = static_cast<Word>(word >> (8 * padding));
    std::memcpy(unpadded.bytes.data(), &word, kWidth);
  } else {
    while (padding + 1 < kWidth && digits[padding] == '0') {
      ++padding;
    }
    std::memcpy(unpadded.bytes.data(), digits + padding, kWidth - padding);
  }
  unpadded.length = kWidth - padding;
  return unpadded;
}

// The record's six numbers, each read before anything is written, so that the
// writes (which could be to the record, for all the compiler knows) do not make
// it read them again one at a time.
DEVICESIEVE_ROW_INLINE std::array<UnpaddedDigits, 6> ReadNumbers(std::string_view record) {
  std::array<UnpaddedDigits, 6> numbers;
  for (std::size_t i = 0; i < std::size(kNumberSlots); ++i) {
    const char* digits = record.data() + kNumberSlots[i].position;
    numbers[i] = kNumberSlots[i].width == 4 ? ReadUnpadded<4>(digits) : ReadUnpadded<2>(digits);
  }
  return numbers;
}

// Stores all 4 bytes; the place moves on by the digits kept, and the bytes
// beyond are written over.
DEVICESIEVE_ROW_INLINE char* PutDigits(char* at, const UnpaddedDigits& digits) {
  std::memcpy(at, digits.bytes.data(), digits.bytes.size());
  return at + digits.length;
}

DEVICESIEVE_ROW_INLINE char* WritePlainCsvRow(char* at, std::string_view record) {
  const std::array<UnpaddedDigits, 6> numbers = ReadNumbers(record);
  std::memcpy(at, record.data(), kIdLength);
  at[kIdLength] = ',';
  std::memcpy(at + kIdLength + 1, record.data() + kPidSlot.position, kIdLength);
  at += 2 * kIdLength + 1;
  for (const UnpaddedDigits& number : numbers) {
    *at++ = ',';
    at = PutDigits(at, number);
  }
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

DEVICESIEVE_ROW_INLINE char* WritePlainJsonObject(char* at, std::string_view record) {
  const std::array<UnpaddedDigits, 6> numbers = ReadNumbers(record);
  at = CopyText(at, "  {\"vid\": \"");
  std::memcpy(at, record.data(), kIdLength);
  at = CopyText(at + kIdLength, "\", \"pid\": \"");
  std::memcpy(at, record.data() + kPidSlot.position, kIdLength);
  at += kIdLength;
  // Each key a copy of a length known here, not a call.
  at = PutDigits(CopyText(at, "\", \"width\": "), numbers[0]);
  at = PutDigits(CopyText(at, ", \"height\": "), numbers[1]);
  at = PutDigits(CopyText(at, ", \"assist\": "), numbers[2]);
  at = PutDigits(CopyText(at, ", \"sdk\": "), numbers[3]);
  at = PutDigits(CopyText(at, ", \"custom\": "), numbers[4]);
  at = PutDigits(CopyText(at, ", \"reserve\": "), numbers[5]);
  *at++ = '}';
  return at;
}

void AppendCsvRow(std::string& out, std::string_view record, const ExportOptions& options,
                  const TextConversions& conversions, std::string& scratch) {
  const bool utf8 = options.encoding == ExchangeEncoding::kUtf8;
  AppendCsvField(out, IdText(Slot(record, kVidSlot), utf8, conversions, scratch));
  out.push_back(',');
  AppendCsvField(out, IdText(Slot(record, kPidSlot), utf8, conversions, scratch));
  for (const RecordSlot slot : kNumberSlots) {
    out.push_back(',');
    out.append(Unpadded(Slot(record, slot)));
  }
  if (options.names) {
    auto [vendor, product] = options.names(Slot(record, kVidSlot), Slot(record, kPidSlot));
    if (!utf8) {
      vendor = conversions.recordFromUtf8Lossy(vendor);
      product = conversions.recordFromUtf8Lossy(product);
    }
    out.push_back(',');
    AppendCsvField(out, vendor);
    out.push_back(',');
    AppendCsvField(out, product);
  }
  out.append("\r\n");
}

void AppendJsonObject(std::string& out, std::string_view record, const ExportOptions& options,
                      const TextConversions& conversions, std::string& scratch) {
  out.append("  {\"vid\": ");
  AppendJsonString(out, IdText(Slot(record, kVidSlot), true, conversions, scratch));
  out.append(", \"pid\": ");
  AppendJsonString(out, IdText(Slot(record, kPidSlot), true, conversions, scratch));
  for (std::size_t i = 0; i < std::size(kNumberSlots); ++i) {
    out.append(", \"").append(kExchangeFields[i + 2]).append("\": ");
    out.append(Unpadded(Slot(record, kNumberSlots[i])));
  }
  if (options.names) {
    const auto [vendor, product] = options.names(Slot(record, kVidSlot), Slot(record, kPidSlot));
    out.append(", \"vendor\": ");
    AppendJsonString(out, ValidUtf8(vendor));
    out.append(", \"product\": ");
    AppendJsonString(out, ValidUtf8(product));
  }
  out.push_back('}');
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < left && byte(i) >= low && byte(i) <= high;
  };
  if (lead >= 0xC2 && lead <= 0xDF) {
    return continuation(1, 0x80, 0xBF) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong form after E0, no surrogate after ED.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

bool IsUtf8(std::string_view text) {
  if (IsAscii(text)) {
    return true;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::int64_t MaxOfField(std::size_t index) {
  return index < 4 ? kMaxResolution : kMaxSetting;
}

ImportProblem DeviceRows::Problem(ImportProblemKind kind, std::size_t row, std::size_t index,
                                  std::string_view found) const {
  ImportProblem problem;
  problem.kind = kind;
  problem.row = row;
  problem.field = std::string(kExchangeFields[index]);
  problem.found = std::string(found);
  problem.format = format_;
  return problem;
}

std::optional<ImportProblem> DeviceRows::ReadId(std::size_t row, std::size_t index,
                                                std::string_view text, std::string& bytes) const {
  if (encoding_ == ExchangeEncoding::kCodePage936 || IsAscii(text)) {
    bytes.assign(text);
  } else if (std::optional<std::string> converted = conversions_.recordFromUtf8(text)) {
    bytes = *std::move(converted);
  } else {
    return Problem(ImportProblemKind::kIdDoesNotConvert, row, index, text);
  }
  if (bytes.find('\0') != std::string::npos) {
    return Problem(ImportProblemKind::kIdHoldsZeroByte, row, index, text);
  }
  if (bytes.size() != kIdLength) {
    ImportProblem problem = Problem(ImportProblemKind::kIdWrongLength, row, index, text);
    problem.other = bytes.size();
    return problem;
  }
  return std::nullopt;
}

void DeviceRows::Reserve(std::size_t rows) {
  records_.Reserve(rows, rows * kRecordLength);
  keys_.reserve(rows);
}

void DeviceRows::Append(std::size_t row, std::string_view vid, std::string_view pid,
                        const std::array<std::int64_t, 6>& numbers) {
  char record[kRecordLength];
  std::memcpy(record, vid.data(), kIdLength);
  std::memcpy(record + kPidSlot.position, pid.data(), kIdLength);
  for (const std::size_t at : kSeparatorPositions) {
    record[at] = '_';
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::int64_t value = numbers[i];
    const RecordSlot slot = kNumberSlots[i];
    for (std::size_t digit = slot.width; digit-- > 0;) {
      record[slot.position + digit] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  }
  records_.Append(std::string_view(record, kRecordLength));
  char folded[2 * kIdLength];
  for (std::size_t i = 0; i < kIdLength; ++i) {
    folded[i] = AsciiLower(vid[i]);
    folded[kIdLength + i] = AsciiLower(pid[i]);
  }
  Key key{};
  std::memcpy(&key.ids, folded, sizeof folded);
  key.row = row;
  keys_.push_back(key);
}

std::optional<ImportProblem> DeviceRows::FirstProblem(std::optional<ImportProblem> rowProblem) {
  std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
    return a.ids != b.ids ? a.ids < b.ids : a.row < b.row;
  });
  // Keys sort by row within a group, so the earliest repetition of a key is the
  // second of its group and the row it repeats the first.
  const Key* later = nullptr;
  const Key* earlier = nullptr;
  for (std::size_t i = 1; i < keys_.size(); ++i) {
    if (keys_[i].ids == keys_[i - 1].ids && (later == nullptr || keys_[i].row < later->row)) {
      later = &keys_[i];
      earlier = &keys_[i - 1];
    }
  }
  if (later == nullptr) {
    return rowProblem;
  }
  ImportProblem problem;
  problem.kind = ImportProblemKind::kSameIdentityKey;
  problem.row = later->row;
  problem.other = earlier->row;
  problem.format = format_;
  return problem;
}

namespace {

// Writes a row for each record, and after each but JSON's last a comma, after
// every JSON row a line feed (a CSV row ends itself): a plain row straight into
// the block by writePlain(place, record), returning its end; any other made by
// appendRow(row, record) and copied. When every row is plain, a loop of its own
// keeps its place in the block in a register.
template <bool kJson, typename Rows, typename Plain, typename WritePlain, typename AppendRow>
bool WriteRows(BlockWriter& writer, const Rows& records, bool allPlain, const Plain& plain,
               const WritePlain& writePlain, const AppendRow& appendRow) {
  const auto rowEnd = [&](std::size_t i) -> std::string_view {
    return !kJson ? "" : i + 1 < records.size() ? ",\n" : "\n";
  };
  if (allPlain) {
    char* at = writer.Place();
    for (std::size_t i = 0; i < records.size(); ++i) {
      records.FetchAhead(i);
      at = writePlain(at, records[i]);
      if constexpr (kJson) {
        if (i + 1 < records.size()) {
          *at++ = ',';
        }
        *at++ = '\n';
      }
      if (at >= writer.Full()) {
        writer.Commit(at);
        if (!writer.Flush()) {
          return false;
        }
        at = writer.Place();
      }
    }
    writer.Commit(at);
    return true;
  }
  std::string row;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    if (plain(record)) {
      writer.Commit(writePlain(writer.Place(), record));
    } else {
      row.clear();
      appendRow(row, record);
      if (!writer.Append(row)) {
        return false;
      }
    }
    if (!writer.Append(rowEnd(i)) || !writer.FlushWhenFull()) {
      return false;
    }
  }
  return true;
}

template <typename Rows>
ExportResult ExportRows(const Rows& records, const ExportOptions& options,
                        const TextConversions& conversions, const ExportWriter& write) {
  const bool utf8 =
      options.format == ExchangeFormat::kJson || options.encoding == ExchangeEncoding::kUtf8;
  // Whether every row takes the plain path, found as the lines are checked.
  bool allPlain = !options.names;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records.FetchAhead(i);
    const std::string_view record = records[i];
    if (!records.IsNormalRecordAt(i)) {
      return {ExportOutcome::kNotNormalRecord, i};
    }
    const bool plainIds = HasPlainIds(record);
    allPlain &= plainIds;
    // Plain ids are ASCII.
    if (!utf8 || plainIds) {
      continue;
    }
    for (const RecordSlot slot : {kVidSlot, kPidSlot}) {
      if (!IsAscii(Slot(record, slot)) && !conversions.utf8FromRecord(Slot(record, slot))) {
        return {ExportOutcome::kDoesNotConvert, i};
      }
    }
  }

  BlockWriter writer(write);
  std::string row;
  std::string scratch;
  const auto plain = [&](std::string_view record) { return !options.names && HasPlainIds(record); };
  if (options.format == ExchangeFormat::kCsv) {
    row.clear();
    if (options.byteOrderMark == ByteOrderMark::kWith && utf8) {
      row.append(kUtf8ByteOrderMark);
    }
    for (std::size_t i = 0; i < std::size(kExchangeFields); ++i) {
      row.append(i == 0 ? "" : ",").append(kExchangeFields[i]);
    }
    if (options.names) {
      row.append(",").append(kVendorField).append(",").append(kProductField);
    }
    row.append("\r\n");
    if (!writer.Append(row)) {
      return {ExportOutcome::kWriteFailed, 0};
    }
    const bool written = WriteRows<false>(
        writer, records, allPlain, plain,
        [](char* at, std::string_view record) { return WritePlainCsvRow(at, record); },
        [&](std::string& text, std::string_view record) {
          AppendCsvRow(text, record, options, conversions, scratch);
        });
    if (!written) {
      return {ExportOutcome::kWriteFailed, 0};
    }
  } else {
    if (!writer.Append(records.empty() ? "[" : "[\n")) {
      return {ExportOutcome::kWriteFailed, 0};
    }
    const bool written = WriteRows<true>(
        writer, records, allPlain, plain,
        [](char* at, std::string_view record) { return WritePlainJsonObject(at, record); },
        [&](std::string& text, std::string_view record) {
          AppendJsonObject(text, record, options, conversions, scratch);
        });
    if (!written) {
      return {ExportOutcome::kWriteFailed, 0};
    }
    if (!writer.Append("]\n")) {
      return {ExportOutcome::kWriteFailed, 0};
    }
  }
  if (!writer.Flush()) {
    return {ExportOutcome::kWriteFailed, 0};
  }
  return {ExportOutcome::kWritten, 0};
}

}  // namespace

ExportResult ExportDevices(const DeviceLines& records, const ExportOptions& options,
                           const TextConversions& conversions, const ExportWriter& write) {
  if (const std::optional<std::string_view> text = records.LinesText();
      text && text->size() == records.size() * kLineStride) {
    return ExportRows(StridedRows(*text, records.size()), options, conversions, write);
  }
  return ExportRows(ListRows(records), options, conversions, write);
}

namespace {

// Plain decimal digits within the field's range, as add takes them.
std::optional<std::int64_t> CsvNumber(std::string_view text, std::int64_t max) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (!IsDecimalDigit(c)) {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
    if (value > max) {
      return std::nullopt;
    }
  }
  return value;
}

bool SameAsciiLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// Where each of the eight fields stands in a row, from the header.
struct CsvColumns {
  std::array<std::size_t, kFieldCount> at{};
  std::size_t count = 0;
};

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

ImportProblem CsvProblem(ImportProblemKind kind, std::size_t row, std::string_view field = {},
                         std::string_view found = {}) {
  ImportProblem problem;
  problem.kind = kind;
  problem.row = row;
  problem.field = std::string(field);
  problem.found = std::string(found);
  problem.format = ExchangeFormat::kCsv;
  return problem;
}

std::optional<ImportProblem> ReadHeader(const std::vector<std::string>& header,
                                        ExchangeEncoding encoding, CsvColumns& columns) {
  columns.at.fill(kNoColumn);
  columns.count = header.size();
  for (std::size_t column = 0; column < header.size(); ++column) {
    const std::string& name = header[column];
    if (encoding == ExchangeEncoding::kUtf8 && !IsUtf8(name)) {
      return CsvProblem(ImportProblemKind::kNotUtf8, 1);
    }
    if (SameAsciiLetters(name, kVendorField) || SameAsciiLetters(name, kProductField)) {
      continue;
    }
    const auto* known =
        std::find_if(std::begin(kExchangeFields), std::end(kExchangeFields),
                     [&](std::string_view field) { return SameAsciiLetters(name, field); });
    if (known == std::end(kExchangeFields)) {
      if (name.find(';') != std::string::npos) {
        return CsvProblem(ImportProblemKind::kSemicolonSeparator, 1, "", name);
      }
      return CsvProblem(ImportProblemKind::kUnknownColumn, 1, "", name);
    }
    const auto index = static_cast<std::size_t>(known - std::begin(kExchangeFields));
    if (columns.at[index] != kNoColumn) {
      return CsvProblem(ImportProblemKind::kRepeatedColumn, 1, *known);
    }
    columns.at[index] = column;
  }
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    if (columns.at[index] == kNoColumn) {
      return CsvProblem(ImportProblemKind::kMissingColumn, 1, kExchangeFields[index]);
    }
  }
  return std::nullopt;
}

bool IsBlankLine(const std::vector<std::string>& fields) {
  return fields.size() == 1 && fields[0].empty();
}

}  // namespace

ImportResult ImportCsv(std::string_view text, ExchangeEncoding encoding,
                       const TextConversions& conversions) {
  if (encoding == ExchangeEncoding::kUtf8 && text.starts_with(kUtf8ByteOrderMark)) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  ImportResult result;
  CsvReader reader(text);
  std::vector<std::string> fields;
  CsvOutcome outcome = reader.Next(fields);
  if (outcome == CsvOutcome::kEnd) {
    result.problem = CsvProblem(ImportProblemKind::kNoHeader, 0);
    return result;
  }
  if (outcome != CsvOutcome::kRecord) {
    result.problem = CsvProblem(ImportProblemKind::kCsvSyntax, 1, "", DescribeCsvOutcome(outcome));
    return result;
  }
  CsvColumns columns;
  if (std::optional<ImportProblem> problem = ReadHeader(fields, encoding, columns)) {
    result.problem = std::move(problem);
    return result;
  }

  DeviceRows rows(ExchangeFormat::kCsv, encoding, conversions);
  // A row per line at most, but for quoted line breaks: the list grows once.
  rows.Reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::string vid;
  std::string pid;
  // The first problem of a row, found in reading order.
  const auto rowProblem = [&]() -> std::optional<ImportProblem> {
    while ((outcome = reader.Next(fields)) == CsvOutcome::kRecord) {
      const std::size_t row = reader.RecordNumber();
      if (IsBlankLine(fields)) {
        continue;
      }
      if (fields.size() != columns.count) {
        ImportProblem problem =
            CsvProblem(ImportProblemKind::kWrongFieldCount, row, "", std::to_string(fields.size()));
        problem.other = columns.count;
        return problem;
      }
      if (encoding == ExchangeEncoding::kUtf8) {
        for (std::size_t column = 0; column < fields.size(); ++column) {
          if (!IsUtf8(fields[column])) {
            const auto* index = std::find(columns.at.begin(), columns.at.end(), column);
            return CsvProblem(
                ImportProblemKind::kNotUtf8, row,
                index == columns.at.end()
                    ? std::string_view()
                    : kExchangeFields[static_cast<std::size_t>(index - columns.at.begin())]);
          }
        }
      }
      if (auto problem = rows.ReadId(row, kVidIndex, fields[columns.at[kVidIndex]], vid)) {
        return problem;
      }
      if (auto problem = rows.ReadId(row, kPidIndex, fields[columns.at[kPidIndex]], pid)) {
        return problem;
      }
      std::array<std::int64_t, 6> numbers{};
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string& number = fields[columns.at[i + 2]];
        const std::optional<std::int64_t> value = CsvNumber(number, MaxOfField(i + 2));
        if (!value) {
          return rows.Problem(ImportProblemKind::kNumberOutOfRange, row, i + 2, number);
        }
        numbers[i] = *value;
      }
      rows.Append(row, vid, pid, numbers);
    }
    if (outcome != CsvOutcome::kEnd) {
      return CsvProblem(ImportProblemKind::kCsvSyntax, reader.RecordNumber(), "",
                        DescribeCsvOutcome(outcome));
    }
    return std::nullopt;
  }();
  result.problem = rows.FirstProblem(std::move(rowProblem));
  if (!result.problem) {
    result.records = rows.TakeRecords();
  }
  return result;
}

}  // namespace devicesieve
