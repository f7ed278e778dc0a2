// Checking a text against the shape of a normal device record: its length, the
// underscores between the fields and the digits of the six numbers. It reports
// what is wrong and changes nothing; the ids may hold any bytes and are not
// checked, and whether the numbers are within their ranges follows from the digits.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace devicesieve {

enum class RecordProblemKind { WrongLength, SeparatorNotUnderscore, FieldNotNumber };

// The six numeric fields, in record order.
enum class RecordField { Width, Height, Assist, Sdk, Custom, Reserve };

struct RecordProblem {
  RecordProblemKind kind = RecordProblemKind::WrongLength;
  // WrongLength: the text's length in bytes. SeparatorNotUnderscore: the byte
  // position, counted from 0. FieldNotNumber: the field's first byte position.
  std::size_t at = 0;
  // Meaningful for FieldNotNumber only.
  RecordField field = RecordField::Width;

  friend bool operator==(const RecordProblem&, const RecordProblem&) = default;
};

// The field's name as the record layout spells it: "width", "height", "assist",
// "sdk", "custom" or "reserve".
std::string_view FieldName(RecordField field);

// Every problem of the text, in byte order after a wrong length. Only the bytes
// the text holds are looked at: a short text reports its length, and a field or
// separator it cuts off is not reported again, while a field it cuts inside is
// reported when one of its remaining bytes is not a decimal digit. An empty
// result means a normal record.
std::vector<RecordProblem> CheckDeviceRecord(std::string_view text);

}  // namespace devicesieve
