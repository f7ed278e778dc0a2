/*
 * Checks that CheckDeviceRecord lists the problems of a line, a wrong length first and the others
 * by position. The small helpers build the expected entries.
 */
#include "core/record_check.h"

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

using Problems = std::vector<RecordProblem>;

// Width merely fills the field here and in Separator, as these problems concern no single field.
constexpr RecordProblem Length(std::size_t length) {
  return {RecordProblemKind::WrongLength, length, RecordField::Width};
}
constexpr RecordProblem Separator(std::size_t at) {
  return {RecordProblemKind::SeparatorNotUnderscore, at, RecordField::Width};
}
constexpr RecordProblem NotNumber(RecordField field, std::size_t at) {
  return {RecordProblemKind::FieldNotNumber, at, field};
}

TEST(CheckDeviceRecord, NamesEveryProblem) {
  const struct {
    const char* name;
    std::string text;
    // A bad number is placed at the start of its field: "0x" gives 15, though the "x" is at 16.
    // The extra digit in "10000" shifts what follows, so later separators and fields fail too. A
    // cut line gets no entries for what it lacks: "ab12_CD34_0640_04" only has the wrong length
    // 17.
    Problems problems;
  } kCases[] = {
      {"normal record", "ab12_CD34_0640_0480_01_00_02_00", {}},
      {"ids may hold any bytes", "\xB4\xF2-\x01_ _\xFFx_0640_0480_01_00_02_00", {}},
      {"hyphens as separators", "ab12-CD34_0640_0480_01_00_02-00", {Separator(4), Separator(28)}},
      {"sign and blank are not digits",
       "ab12_CD34_-640_0480_ 1_00_02_00",
       {NotNumber(RecordField::Width, 10), NotNumber(RecordField::Assist, 20)}},
      {"too long",
       "ab12_cd34_10000_0000_00_00_00_00",
       {Length(32), Separator(14), NotNumber(RecordField::Height, 15), Separator(19),
        NotNumber(RecordField::Assist, 20), Separator(22), NotNumber(RecordField::Sdk, 23),
        Separator(25), NotNumber(RecordField::Custom, 26), Separator(28),
        NotNumber(RecordField::Reserve, 29)}},
      {"cut inside height", "ab12_CD34_0640_04", {Length(17)}},
      {"cut inside height after a letter",
       "ab12_CD34_0640_0x",
       {Length(17), NotNumber(RecordField::Height, 15)}},
      {"empty", "", {Length(0)}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CheckDeviceRecord(c.text), c.problems) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
