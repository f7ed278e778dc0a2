// The three-way merge of device lists by identity key, as a version-control
// merge driver needs it: a device added, removed or changed on one side takes
// that change, the same change on both sides is taken once, and a device changed
// differently on both sides is a conflict. Every line of the three lists must be
// a normal record with an identity key of its own.
// The lists are merged in a packed form, 16 bytes a record, so that a caller can
// pack each list as it reads it and never hold a loaded list's text whole.
// Reading, writing and reporting are left to the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_lines.h"

namespace devicesieve {

enum class UnmergeableKind { NotANormalRecord, RepeatedKey };

enum class MergeSide { Base, Ours, Theirs };

struct UnmergeableLine {
  UnmergeableKind kind = UnmergeableKind::NotANormalRecord;
  MergeSide side = MergeSide::Base;
  std::size_t line = 0;
  // RepeatedKey: the first line with the same identity key.
  std::size_t first = 0;

  friend bool operator==(const UnmergeableLine&, const UnmergeableLine&) = default;
};

enum class MergeConflictKind {
  // Both sides changed the device, each in its own way.
  ChangedDifferently,
  // Ours changed the device, theirs removed it.
  ChangedAndRemoved,
  // Ours removed the device, theirs changed it.
  RemovedAndChanged,
  // Both sides added a device with the key, with other fields.
  AddedDifferently,
  // Both sides reordered the devices that all three lists have, differently.
  OrderedDifferently,
};

struct MergeConflict {
  MergeConflictKind kind = MergeConflictKind::ChangedDifferently;
  // Each side's record (empty where that side removed it); for OrderedDifferently
  // the records each side has at the first place where the orders part.
  std::string ours;
  std::string theirs;
  // OrderedDifferently: that place among the devices all three have, from 0.
  std::size_t place = 0;
};

struct MergeResult {
  // A line that keeps the lists from being merged: the first line that is not a
  // normal record, else a line whose key an earlier line of its list has.
  std::optional<UnmergeableLine> unmergeable;
  // Empty when the merge succeeded.
  std::vector<MergeConflict> conflicts;
  // The merged lines when the lists merge without a conflict. Their order: when only one side
  // changed the order of the devices all three lists have, that side's order,
  // otherwise ours; the other side's additions follow in its order.
  DeviceLines merged;
};

// A normal record without loss: its 8 id bytes as they stand in the text, and
// its 16 digits, 4 bits each.
struct PackedRecord {
  std::uint64_t id = 0;
  std::uint64_t digits = 0;

  friend bool operator==(const PackedRecord&, const PackedRecord&) = default;
};

// A list packed for merging: its records up to the first line that is not a
// normal record.
struct PackedList {
  BulkVector<PackedRecord> records;
  // The first line that is not a normal record, if any.
  std::optional<std::size_t> abnormal;
};

// The line packed, or nothing when it is not a normal record.
std::optional<PackedRecord> PackRecord(std::string_view line);

PackedList PackList(const DeviceLines& lines);

// The record's text, as it stood in the list, into its kRecordLength bytes.
void WriteRecordText(const PackedRecord& record, char* text);

// The record's text, as it stood in the list.
std::string UnpackRecord(const PackedRecord& record);

// A merge of packed lists: as MergeResult, with the merged records packed, so
// that a caller can write them out without making their texts first.
struct PackedMergeResult {
  std::optional<UnmergeableLine> unmergeable;
  std::vector<MergeConflict> conflicts;
  BulkVector<PackedRecord> merged;
};

// The merged records take the base's memory where it has room: the last step
// reads no base record.
PackedMergeResult MergePackedLists(PackedList base, PackedList ours, PackedList theirs);

MergeResult MergeLists(const DeviceLines& base, const DeviceLines& ours, const DeviceLines& theirs);

}  // namespace devicesieve
