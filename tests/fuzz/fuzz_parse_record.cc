// Fuzzes reading a record from any bytes, writing it back, and the identity key.
// The numbers are checked against the C library's strtol on the same field
// bytes; the identity key against a plain restatement of its rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/device_record.h"
#include "tests/fuzz/swap_ascii_case.h"

namespace devicesieve {
namespace {

void Require(bool condition, const char* what) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_parse_record: %s\n", what);
  std::abort();
}

std::string_view Part(std::string_view text, std::size_t position, std::size_t width) {
  return position < text.size() ? text.substr(position, width) : std::string_view();
}

// strtol stops at the zero byte that c_str() adds, as the reader stops at the
// end of the part; a part of at most 4 bytes always fits in a long.
long StrtolOf(std::string_view part) {
  const std::string copy(part);
  return std::strtol(copy.c_str(), nullptr, 10);
}

void CheckNumber(std::string_view text, std::size_t position, std::size_t width, std::int32_t value,
                 std::int32_t lowest, std::int32_t highest) {
  Require(value >= lowest && value <= highest, "number outside what its part can hold");
  Require(value == StrtolOf(Part(text, position, width)), "number differs from strtol");
}

// Two texts share an identity key when their first 9 bytes, cut at the first
// zero byte and with ASCII letters lowered, are the same.
std::string IdentityKeyOf(std::string_view text) {
  std::string key(text.substr(0, std::min(text.find('\0'), kIdentityKeyLength)));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

void CheckParse(std::string_view text) {
  const DeviceFields fields = ParseDeviceRecord(text);
  Require(fields.vid == Part(text, 0, 4), "vid is not bytes 0 to 3");
  Require(fields.pid == Part(text, 5, 4), "pid is not bytes 5 to 8");
  CheckNumber(text, 10, 4, fields.width, -999, 9999);
  CheckNumber(text, 15, 4, fields.height, -999, 9999);
  CheckNumber(text, 20, 2, fields.assist, -9, 99);
  CheckNumber(text, 23, 2, fields.sdk, -9, 99);
  CheckNumber(text, 26, 2, fields.custom, -9, 99);
  CheckNumber(text, 29, 2, fields.reserve, -9, 99);

  // Every number read fits its width when written, so with 4-byte ids the
  // written text is a normal record that reads back as the same fields.
  if (fields.vid.size() != kIdLength || fields.pid.size() != kIdLength) {
    return;
  }
  const std::string record = FormatDeviceRecord(fields);
  Require(record.size() == kRecordLength, "written record is not 31 bytes");
  Require(ParseDeviceRecord(record) == fields, "written record reads back differently");
  Require(FormatDeviceRecord(ParseDeviceRecord(record)) == record, "rewriting changes a record");
  Require(SameIdentityKey(record, text) == (IdentityKeyOf(record) == IdentityKeyOf(text)),
          "identity key of a written record");
}

void CheckIdentityKey(std::string_view a, std::string_view b) {
  Require(SameIdentityKey(a, a), "a text does not share its own identity key");
  Require(SameIdentityKey(a, SwapAsciiCase(a)), "identity key depends on letter case");
  const bool same = SameIdentityKey(a, b);
  Require(same == SameIdentityKey(b, a), "identity key is not symmetric");
  Require(same == (IdentityKeyOf(a) == IdentityKeyOf(b)), "identity key differs from its rule");
}

}  // namespace
}  // namespace devicesieve

// The whole input is one record; the first byte also picks where to split it
// into the two texts whose identity keys are compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  devicesieve::CheckParse(text);
  if (size == 0) {
    return 0;
  }
  const std::string_view rest = text.substr(1);
  const std::size_t split = std::min<std::size_t>(data[0], rest.size());
  devicesieve::CheckIdentityKey(rest.substr(0, split), rest.substr(split));
  return 0;
}
