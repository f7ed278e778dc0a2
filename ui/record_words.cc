/*
 * Puts device record lines into Chinese words as UTF-8: RecordMeaning explains a normal record,
 * and RecordProblemWords lists what CheckDeviceRecord finds wrong in a line.
 */
#include "ui/record_words.h"

#include <vector>

#include "core/device_record.h"
#include "core/record_check.h"

namespace devicesieve {
namespace {

// A u8 literal has its own character type since C++20, so the bytes are copied unchanged into a
// std::string.
std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

std::string Role(int assist) {
  switch (assist) {
    case 0:
      return Utf8(u8"主摄像头");
    case 1:
      return Utf8(u8"辅摄像头");
    case 2:
      return Utf8(u8"第三个摄像头");
    default:
      return "ASSIST " + std::to_string(assist);
  }
}

std::string Interpolation(int width, int height) {
  // Only two zeros mean no interpolation; 640 and 0 read "插值 640×0".
  if (width == 0 && height == 0)
    return Utf8(u8"不插值");
  return Utf8(u8"插值 ") + std::to_string(width) + Utf8(u8"×") + std::to_string(height);
}

std::string Sdk(int sdk) {
  return sdk == 0 ? std::string("DirectShow") : "SDK " + std::to_string(sdk);
}

// The field's name as the editor's labels spell it.
std::string UpperFieldName(RecordField field) {
  std::string name(FieldName(field));
  // The shift holds for the letters a to z only: 'w' is 119 - 97 + 65 = 87, 'W'.
  for (char& c : name)
    c = static_cast<char>(c - 'a' + 'A');
  return name;
}

std::string Describe(const RecordProblem& problem) {
  switch (problem.kind) {
    case RecordProblemKind::WrongLength:
      return Utf8(u8"长度 ") + std::to_string(problem.at) + Utf8(u8"，应为 ") +
             std::to_string(kRecordLength);
    case RecordProblemKind::SeparatorNotUnderscore:
      return Utf8(u8"第 ") + std::to_string(problem.at) + Utf8(u8" 字节不是下划线");
    case RecordProblemKind::FieldNotNumber:
      return UpperFieldName(problem.field) + Utf8(u8" 不是数字");
  }
  return {};
}

}  // namespace

std::string RecordMeaning(std::string_view line) {
  // Parsing is kept to normal records; any other line gives an empty string.
  if (!IsNormalRecord(line))
    return {};
  const DeviceFields fields = ParseDeviceRecord(line);
  const std::string separator = Utf8(u8" · ");
  std::string words = Role(fields.assist) + separator + Interpolation(fields.width, fields.height) +
                      separator + Sdk(fields.sdk);
  // Custom and reserve appear only when not zero: all fields zero but custom 3 give "主摄像头 · 不插值 ·
  // DirectShow · 定制 3".
  if (fields.custom != 0)
    words += separator + Utf8(u8"定制 ") + std::to_string(fields.custom);
  if (fields.reserve != 0)
    words += separator + Utf8(u8"保留 ") + std::to_string(fields.reserve);
  return words;
}

std::string RecordProblemWords(std::string_view line) {
  std::string words;
  for (const RecordProblem& problem : CheckDeviceRecord(line)) {
    // The separator goes between problems only, so a line without problems gives an empty string.
    if (!words.empty())
      words += Utf8(u8"；");
    words += Describe(problem);
  }
  return words;
}

}  // namespace devicesieve
