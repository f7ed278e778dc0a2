// Comparing two device lists by identity key, as dsv diff shows them: the lines
// only in one list, the records whose key both have but whose fields differ, and
// whether the lines both have stand in another order. Normal records are found
// by identity key, other lines by their whole text. Printing is left to callers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/device_lines.h"

namespace devicesieve {

enum class LineChangeKind { Added, Removed, Changed };

struct LineChange {
  LineChangeKind kind = LineChangeKind::Added;
  // The line in the first list (kNoLine when added) and in the second (kNoLine
  // when removed).
  std::uint32_t before = 0;
  std::uint32_t after = 0;

  friend bool operator==(const LineChange&, const LineChange&) = default;
};

struct ListComparison {
  // Added and changed lines in the second list's order, then removed lines in
  // the first list's order.
  std::vector<LineChange> changes;
  // The lines both lists have do not stand in the same order.
  bool orderDiffers = false;

  bool Same() const { return changes.empty() && !orderDiffers; }
};

ListComparison CompareLists(const DeviceLines& before, const DeviceLines& after);

// One field of a record that differs between two records, as the bytes stored.
struct FieldChange {
  std::string_view name;
  std::string_view before;
  std::string_view after;

  friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

// The fields of two normal records that differ, in record order: vid, pid,
// width, height, assist, sdk, custom, reserve.
std::vector<FieldChange> ChangedFields(std::string_view before, std::string_view after);

}  // namespace devicesieve
