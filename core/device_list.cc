/*
 * Applies the list's index and text rules in front of DeviceLines, which tests no index and cuts
 * no text itself. An index is checked before the lines are touched, so a refused call leaves them
 * as they were.
 */
#include "core/device_list.h"

#include "core/device_record.h"
#include "core/line_sort.h"

namespace devicesieve {

std::string_view DeviceList::TextAt(int index) const {
  if (!HoldsIndex(index)) {
    throw InvalidArgumentError("device list index out of range");
  }
  return lines_[static_cast<std::size_t>(index)];
}

void DeviceList::Append(std::string_view text) {
  lines_.Append(CutAtFirstZero(text));
}

void DeviceList::ReplaceAt(int index, std::string_view text) {
  if (!HoldsIndex(index)) {
    throw InvalidArgumentError("device list index out of range");
  }
  lines_.Replace(static_cast<std::size_t>(index), CutAtFirstZero(text));
}

void DeviceList::RemoveAt(int index) {
  if (!HoldsIndex(index)) {
    return;
  }
  lines_.Remove(static_cast<std::size_t>(index));
}

void DeviceList::InsertAt(int index, std::string_view text) {
  // Count() itself is allowed here, unlike in HoldsIndex: it puts the text after the last line.
  if (index < 0 || index > Count()) {
    throw InvalidArgumentError("device list index out of range");
  }
  lines_.Insert(static_cast<std::size_t>(index), CutAtFirstZero(text));
}

void DeviceList::Sort() {
  SortLines(lines_, codePage_);
}

LineOrder DeviceList::SortOrder() const {
  // Qualified, because the member of the same name hides the free function.
  return devicesieve::SortOrder(lines_, codePage_);
}

// Looks at every line until one matches, including lines too short to be records; an empty list
// gives false.
bool DeviceList::ContainsIdentityKey(std::string_view text) const {
  for (const std::string_view line : lines_) {
    if (SameIdentityKey(text, line)) {
      return true;
    }
  }
  return false;
}

}  // namespace devicesieve
