// What the CSV and the JSON reader share: UTF-8 validity, and the rows they
// read turned into normal records with the device editor's rules for a new
// device (ids of exactly 4 bytes in code page 936, numbers within their ranges,
// no identity key twice). Internal to the exchange library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_lines.h"
#include "exchange/device_exchange.h"

namespace devicesieve {

// The length of the well-formed UTF-8 sequence starting at text[at], or 0 when
// none starts there (an overlong form, a surrogate, a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

bool IsUtf8(std::string_view text);

// The indexes of kExchangeFields.
inline constexpr std::size_t kVidIndex = 0;
inline constexpr std::size_t kPidIndex = 1;
inline constexpr std::size_t kFieldCount = 8;

// The largest value of the number at this index of kExchangeFields (2 to 7).
std::int64_t MaxOfField(std::size_t index);

// Gathers the records of the rows in order and finds the first problem.
class DeviceRows {
 public:
  DeviceRows(ExchangeFormat format, ExchangeEncoding encoding, const TextConversions& conversions)
      : format_(format), encoding_(encoding), conversions_(conversions) {}

  // The id at this index (kVidIndex or kPidIndex) as record bytes into bytes.
  std::optional<ImportProblem> ReadId(std::size_t row, std::size_t index, std::string_view text,
                                      std::string& bytes) const;

  // A problem with this row and field, what was found and nothing else.
  ImportProblem Problem(ImportProblemKind kind, std::size_t row, std::size_t index,
                        std::string_view found) const;

  // Room for this many rows, so that appending them moves nothing.
  void Reserve(std::size_t rows);

  // Appends the record; the ids are 4 bytes each and the numbers within range.
  void Append(std::size_t row, std::string_view vid, std::string_view pid,
              const std::array<std::int64_t, 6>& numbers);

  // The problem to report given the first problem of a row, if any: an earlier
  // row's identity key found again before it comes first.
  std::optional<ImportProblem> FirstProblem(std::optional<ImportProblem> rowProblem);

  DeviceLines TakeRecords() { return std::move(records_); }

 private:
  struct Key {
    std::uint64_t ids;
    std::uint64_t row;
  };

  ExchangeFormat format_;
  ExchangeEncoding encoding_;
  const TextConversions& conversions_;
  DeviceLines records_;
  std::vector<Key> keys_;
};

}  // namespace devicesieve
