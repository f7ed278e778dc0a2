/*
 * Collects the faults of a record text in one pass that does not stop at the first: the length,
 * then the separator between the ids, then for each numeric slot the underscore before it and its
 * digits. The slots are visited in table order, so the problems come out in byte order without a
 * sort. Positions past the end of the text are skipped.
 */
#include "core/record_check.h"

#include "core/decimal_number.h"
#include "core/device_record.h"

namespace devicesieve {
namespace {

struct NumericSlot {
  RecordField field;
  RecordSlot slot;
};

// Every numeric field follows an underscore, so the slots also give the
// separators; the only other one sits between vid and pid.
constexpr std::size_t kVidPidSeparator = kPidSlot.position - 1;
// The entries must stay in ascending position, since their order is the order of the reported
// problems.
constexpr NumericSlot kNumericSlots[] = {
    {RecordField::Width, kWidthSlot},   {RecordField::Height, kHeightSlot},
    {RecordField::Assist, kAssistSlot}, {RecordField::Sdk, kSdkSlot},
    {RecordField::Custom, kCustomSlot}, {RecordField::Reserve, kReserveSlot},
};

bool AllDigits(std::string_view part) {
  for (const char c : part) {
    if (!IsDecimalDigit(c)) {
      return false;
    }
  }
  return true;
}

void CheckSeparator(std::string_view text, std::size_t position,
                    std::vector<RecordProblem>& problems) {
  if (position < text.size() && text[position] != '_') {
    problems.push_back({RecordProblemKind::SeparatorNotUnderscore, position, RecordField::Width});
  }
}

}  // namespace

std::string_view FieldName(RecordField field) {
  switch (field) {
    case RecordField::Width:
      return "width";
    case RecordField::Height:
      return "height";
    case RecordField::Assist:
      return "assist";
    case RecordField::Sdk:
      return "sdk";
    case RecordField::Custom:
      return "custom";
    case RecordField::Reserve:
      return "reserve";
  }
  // Reached only by a value outside the enumeration; the switch covers each enumerator.
  return "";
}

std::vector<RecordProblem> CheckDeviceRecord(std::string_view text) {
  std::vector<RecordProblem> problems;
  if (text.size() != kRecordLength) {
    problems.push_back({RecordProblemKind::WrongLength, text.size(), RecordField::Width});
  }
  CheckSeparator(text, kVidPidSeparator, problems);
  for (const auto& [field, slot] : kNumericSlots) {
    CheckSeparator(text, slot.position - 1, problems);
    // The size test keeps substr from throwing on a start past the end. substr then clamps the
    // field to the bytes there are: a text of 12 bytes has its width field, which starts at 10,
    // judged by bytes 10 and 11.
    if (slot.position < text.size() && !AllDigits(text.substr(slot.position, slot.width))) {
      problems.push_back({RecordProblemKind::FieldNotNumber, slot.position, field});
    }
  }
  return problems;
}

}  // namespace devicesieve
