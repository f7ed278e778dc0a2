/*
 * Compares two line lists: CompareLists reports added, changed and removed lines, and
 * ChangedFields narrows two line texts to the named slots that differ. PairLines decides which
 * lines belong together, so a paired line that only moved gets no change entry. Its move can show
 * only in orderDiffers.
 */
#include "core/list_compare.h"

#include <algorithm>

#include "core/device_record.h"
#include "core/line_pairing.h"

namespace devicesieve {
namespace {

struct NamedSlot {
  std::string_view name;
  RecordSlot slot;
};

constexpr NamedSlot kFields[] = {
    {"vid", kVidSlot},       {"pid", kPidSlot}, {"width", kWidthSlot},   {"height", kHeightSlot},
    {"assist", kAssistSlot}, {"sdk", kSdkSlot}, {"custom", kCustomSlot}, {"reserve", kReserveSlot},
};

}  // namespace

ListComparison CompareLists(const DeviceLines& before, const DeviceLines& after) {
  const std::vector<std::uint32_t> pairs = PairLines(before, after, LineIdentity::RecordKeyOrText);
  ListComparison comparison;
  std::vector<bool> kept(before.size(), false);
  std::uint32_t lastPaired = 0;
  bool anyPaired = false;
  for (std::uint32_t i = 0; i < after.size(); ++i) {
    const std::uint32_t paired = pairs[i];
    if (paired == kNoLine) {
      comparison.changes.push_back({LineChangeKind::Added, kNoLine, i});
      continue;
    }
    kept[paired] = true;
    // Checking neighbouring pairs is enough, as any sequence out of order drops somewhere: 0, 2, 1
    // sets the flag at 1.
    if (anyPaired && paired < lastPaired) {
      comparison.orderDiffers = true;
    }
    anyPaired = true;
    lastPaired = paired;
    if (before[paired] != after[i]) {
      comparison.changes.push_back({LineChangeKind::Changed, paired, i});
    }
  }
  // Removed entries come last, in the order of before.
  for (std::uint32_t i = 0; i < before.size(); ++i) {
    if (!kept[i]) {
      comparison.changes.push_back({LineChangeKind::Removed, i, kNoLine});
    }
  }
  return comparison;
}

std::vector<FieldChange> ChangedFields(std::string_view before, std::string_view after) {
  std::vector<FieldChange> changes;
  for (const auto& [name, slot] : kFields) {
    // substr throws if the start lies past the end, so it is clamped; a short line yields a cut or
    // empty field.
    const std::string_view a = before.substr(std::min(slot.position, before.size()), slot.width);
    const std::string_view b = after.substr(std::min(slot.position, after.size()), slot.width);
    if (a != b) {
      changes.push_back({name, a, b});
    }
  }
  return changes;
}

}  // namespace devicesieve
