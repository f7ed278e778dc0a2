/*
 * Turns a record text into its fields and back, and compares two texts by their leading key bytes.
 * Parsing cuts each field out by its slot alone and never looks at the underscores, while
 * formatting joins the fields one after another. A record is therefore sure to read back unchanged
 * only when both ids are 4 bytes long and each number fits its slot.
 */
#include "core/device_record.h"

#include <cstdio>

#include "core/decimal_number.h"

namespace devicesieve {
namespace {

// The size test comes first because substr throws when the position lies past the end. A slot that
// is only partly there gives what remains: of a 12-byte text, the slot at 10 gives 2 bytes.
std::string_view FieldPart(std::string_view text, RecordSlot slot) {
  if (text.size() <= slot.position) {
    return {};
  }
  return text.substr(slot.position, slot.width);
}

// A part without digits reads as 0. Parts are at most 4 bytes, so the value
// always fits.
std::int32_t ReadNumber(std::string_view part) {
  return static_cast<std::int32_t>(ReadDecimalNumber(part).value);
}

unsigned char FoldAsciiCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

unsigned char ByteOrEnd(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

}  // namespace

std::string FormatDeviceRecord(const DeviceFields& fields) {
  // Every number takes at most 11 characters, so this never cuts.
  char numbers[6 * 12 + 8];
  // Six underscores and six numbers of at most 11 characters make 72, or 73 with the ending zero.
  // The returned length leaves that zero out, so it is the exact count to append.
  const int length =
      std::snprintf(numbers, sizeof numbers, "_%04d_%04d_%02d_%02d_%02d_%02d",
                    static_cast<int>(fields.width), static_cast<int>(fields.height),
                    static_cast<int>(fields.assist), static_cast<int>(fields.sdk),
                    static_cast<int>(fields.custom), static_cast<int>(fields.reserve));
  std::string record;
  record.reserve(fields.vid.size() + 1 + fields.pid.size() + static_cast<std::size_t>(length));
  record.append(fields.vid).append("_").append(fields.pid);
  record.append(numbers, static_cast<std::size_t>(length));
  return record;
}

DeviceFields ParseDeviceRecord(std::string_view text) {
  DeviceFields fields;
  fields.vid = FieldPart(text, kVidSlot);
  fields.pid = FieldPart(text, kPidSlot);
  fields.width = ReadNumber(FieldPart(text, kWidthSlot));
  fields.height = ReadNumber(FieldPart(text, kHeightSlot));
  fields.assist = ReadNumber(FieldPart(text, kAssistSlot));
  fields.sdk = ReadNumber(FieldPart(text, kSdkSlot));
  fields.custom = ReadNumber(FieldPart(text, kCustomSlot));
  fields.reserve = ReadNumber(FieldPart(text, kReserveSlot));
  return fields;
}

bool SameIdentityKey(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < kIdentityKeyLength; ++i) {
    const unsigned char x = ByteOrEnd(a, i);
    const unsigned char y = ByteOrEnd(b, i);
    // Byte 4 is compared like the others, so "1234:5678" and "1234_5678" differ.
    if (FoldAsciiCase(x) != FoldAsciiCase(y)) {
      return false;
    }
    // Both texts end here at the same place; the remaining key bytes are all ends.
    if (x == 0) {
      return true;
    }
  }
  return true;
}

}  // namespace devicesieve
