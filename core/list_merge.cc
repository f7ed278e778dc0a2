#include "core/list_merge.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "core/bulk_memory.h"
#include "core/device_record.h"
#include "core/identity_key.h"
#include "core/line_pairing.h"

namespace devicesieve {
namespace {

// Where a normal record's 16 digits stand.
constexpr std::size_t kDigitPlaces[] = {10, 11, 12, 13, 15, 16, 17, 18,
                                        20, 21, 23, 24, 26, 27, 29, 30};

}  // namespace

// The numbers' digits stand in runs: two of 4 digits, then four of 2.
constexpr std::size_t kFourDigitRuns[] = {10, 15};
constexpr std::size_t kTwoDigitRuns[] = {20, 23, 26, 29};

constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0F;
constexpr std::uint64_t kLaneNibbles = 0x000F000F000F000F;

constexpr std::uint32_t ReverseBytes(std::uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
}

// Eight digits, the first in the lowest byte of the word (as a little-endian
// machine reads them), as 32 bits with the first digit in the highest 4.
std::uint32_t PackDigits(std::uint64_t bytes) {
  std::uint64_t x = bytes & kLowNibbles;
  // Each 16 bits: the earlier digit above the later one, in the low byte.
  x = ((x & kLaneNibbles) << 4) | ((x >> 8) & kLaneNibbles);
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFF;
  x = (x | (x >> 16)) & 0xFFFFFFFF;
  return ReverseBytes(static_cast<std::uint32_t>(x));
}

// PackDigits undone: the eight digits' characters, the first in the lowest byte.
std::uint64_t UnpackDigits(std::uint32_t digits) {
  std::uint64_t x = ReverseBytes(digits);
  x = (x | (x << 16)) & 0x0000FFFF0000FFFF;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FF;
  x = ((x >> 4) & kLaneNibbles) | ((x & kLaneNibbles) << 8);
  return x | 0x3030303030303030;
}

void WriteRecordText(const PackedRecord& record, char* text) {
  char id[8];
  std::memcpy(id, &record.id, sizeof id);
  std::memcpy(text, id, kIdLength);
  text[kIdLength] = '_';
  std::memcpy(text + kIdLength + 1, id + kIdLength, kIdLength);
  // The separators and zeros, then each digit in its place, the first digit in
  // the highest 4 bits.
  constexpr std::string_view kNumbers = "_0000_0000_00_00_00_00";
  static_assert(kNumbers.size() == kRecordLength - kIdentityKeyLength);
  std::memcpy(text + kIdentityKeyLength, kNumbers.data(), kNumbers.size());
  if constexpr (std::endian::native == std::endian::little) {
    // The 16 digits' characters at once, then each run copied to its place.
    const std::uint64_t words[] = {UnpackDigits(static_cast<std::uint32_t>(record.digits >> 32)),
                                   UnpackDigits(static_cast<std::uint32_t>(record.digits))};
    char digits[sizeof words];
    std::memcpy(digits, words, sizeof words);
    std::memcpy(text + kFourDigitRuns[0], digits, 4);
    std::memcpy(text + kFourDigitRuns[1], digits + 4, 4);
    for (std::size_t i = 0; i < std::size(kTwoDigitRuns); ++i) {
      std::memcpy(text + kTwoDigitRuns[i], digits + 8 + 2 * i, 2);
    }
  } else {
    for (std::size_t i = 0; i < std::size(kDigitPlaces); ++i) {
      const auto digit = static_cast<unsigned>(record.digits >> (4 * (15 - i))) & 0xF;
      text[kDigitPlaces[i]] = static_cast<char>('0' + digit);
    }
  }
}

namespace {

// The record's identity key; the merge only compares keys and hashes them.
std::uint64_t KeyOf(const PackedRecord& record) {
  return FoldedIdBytes(record.id);
}

using Records = BulkVector<PackedRecord>;

// A record of one side that the other side added too: in that side's pairing
// with the base it stands beside kNoLine, which marks a record only it added.
constexpr std::uint32_t kAddedByBoth = kNoLine - 1;

// Whether a side's pairing with the base names a base record.
constexpr bool IsBaseLine(std::uint32_t line) {
  return line < kAddedByBoth;
}

// An array whose every element is written before it is read, so not first filled.
using Unset = std::vector<std::uint32_t, UnsetBulkAllocator<std::uint32_t>>;

// The records of a list by folded identity key: the first record with each key.
// A slot holds a record and 32 bits of its key's hash, so that a slot of another
// key is mostly passed over without reading its record.
class KeyIndex {
 public:
  explicit KeyIndex(const Records& records) : records_(records) {
    const std::size_t count = records.size();
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count + count / 2 + 1));
    shift_ = 64 - std::countr_zero(capacity);
    mask_ = capacity - 1;
    slots_.resize(capacity);
  }

  // Adds the record under its key; gives the record that had the key already,
  // or kNoLine when the key is new (and then the record is added).
  std::uint32_t Add(std::uint32_t line) {
    const std::uint64_t key = KeyOf(records_[line]);
    const std::uint64_t hash = Hash(key);
    for (std::size_t at = Home(hash);; at = (at + 1) & mask_) {
      const Slot held = slots_[at];
      if (held.line == 0) {
        slots_[at] = {line + 1, Tag(hash)};
        return kNoLine;
      }
      if (held.tag == Tag(hash) && KeyOf(records_[held.line - 1]) == key) {
        return held.line - 1;
      }
    }
  }

  std::uint32_t Find(std::uint64_t key) const {
    const std::uint64_t hash = Hash(key);
    for (std::size_t at = Home(hash);; at = (at + 1) & mask_) {
      const Slot held = slots_[at];
      if (held.line == 0) {
        return kNoLine;
      }
      if (held.tag == Tag(hash) && KeyOf(records_[held.line - 1]) == key) {
        return held.line - 1;
      }
    }
  }

  void Prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[Home(Hash(key))]); }

 private:
  struct Slot {
    // A record plus one; 0 while the slot is free.
    std::uint32_t line = 0;
    std::uint32_t tag = 0;
  };

  static std::uint64_t Hash(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }
  std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
  static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }

  const Records& records_;
  int shift_ = 0;
  std::size_t mask_ = 0;
  BulkVector<Slot> slots_;
};

// One side of the merge: its records and how they pair with the base's.
struct Side {
  const Records& lines;
  // For each of its records, the base record with the key, or kNoLine for an
  // addition, kAddedByBoth for one the other side made too.
  std::span<std::uint32_t> fromBase;
  // For each base record, its record with the key, or kNoLine: removed.
  std::span<std::uint32_t> inBase;
};

// Indexes the records by key; a key on two records is refused.
std::optional<UnmergeableLine> Index(const Records& lines, MergeSide side, KeyIndex& index) {
  constexpr std::uint32_t kAhead = 8;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size()) {
      index.Prefetch(KeyOf(lines[i + kAhead]));
    }
    const std::uint32_t first = index.Add(i);
    if (first != kNoLine) {
      return UnmergeableLine{UnmergeableKind::RepeatedKey, side, i, first};
    }
  }
  return std::nullopt;
}

// The base record with the record's key. Sides mostly keep the base's order, so
// the record after the last one found is tried before the index.
class BaseFinder {
 public:
  BaseFinder(const Records& base, const KeyIndex& index) : base_(base), index_(index) {}

  std::uint32_t Find(std::uint64_t key) {
    std::uint32_t found = next_ < base_.size() && KeyOf(base_[next_]) == key ? next_ : kNoLine;
    if (found == kNoLine) {
      found = index_.Find(key);
    }
    if (found != kNoLine) {
      next_ = found + 1;
    }
    return found;
  }

 private:
  const Records& base_;
  const KeyIndex& index_;
  std::uint32_t next_ = 0;
};

// The base records of the devices all three have, in the side's order.
std::vector<std::uint32_t> SharedOrder(const Side& side, const Side& other) {
  std::vector<std::uint32_t> order;
  for (const std::uint32_t baseLine : side.fromBase) {
    if (IsBaseLine(baseLine) && other.inBase[baseLine] != kNoLine) {
      order.push_back(baseLine);
    }
  }
  return order;
}

// Whether the side has the devices all three have in the base's order.
bool KeepsBaseOrder(const Side& side, const Side& other) {
  std::uint32_t last = 0;
  for (const std::uint32_t baseLine : side.fromBase) {
    if (IsBaseLine(baseLine) && other.inBase[baseLine] != kNoLine) {
      if (baseLine < last) {
        return false;
      }
      last = baseLine;
    }
  }
  return true;
}

// The merged records, or nothing when result gains an unmergeable line or a
// conflict.
// The base's records are given back, or their memory holds the merged ones.
std::optional<Records> Merge(Records& base, const Records& ours, const Records& theirs,
                             PackedMergeResult& result) {
  // The index of the base is given back once the sides are paired with it.
  std::optional<KeyIndex> baseIndex(std::in_place, base);
  result.unmergeable = Index(base, MergeSide::Base, *baseIndex);
  if (result.unmergeable) {
    return std::nullopt;
  }

  // Ours is paired with the base line by line; only its additions are indexed.
  // Its first line whose key an earlier line has is found among the lines that
  // pair with the base and among the additions, and the earlier of the two kept.
  // Both sides' pairings with the base in one block: each array alone is
  // mostly too small for the memory that takes few page faults (see
  // bulk_memory.h), and a page fault for each 4 KiB of them cost more than the
  // pairing itself.
  Unset pairings(2 * base.size() + ours.size() + theirs.size());
  const std::span<std::uint32_t> inBases(pairings.data(), 2 * base.size());
  std::fill(inBases.begin(), inBases.end(), kNoLine);
  Side oursSide{ours, std::span(pairings).subspan(2 * base.size(), ours.size()),
                inBases.first(base.size())};
  std::vector<std::uint32_t> oursOnlyLines;
  BaseFinder oursFinder(base, *baseIndex);
  for (std::uint32_t o = 0; o < ours.size(); ++o) {
    const std::uint32_t b = oursFinder.Find(KeyOf(ours[o]));
    oursSide.fromBase[o] = kNoLine;
    if (b == kNoLine) {
      oursOnlyLines.push_back(o);
    } else if (oursSide.inBase[b] != kNoLine) {
      if (!result.unmergeable) {
        result.unmergeable =
            UnmergeableLine{UnmergeableKind::RepeatedKey, MergeSide::Ours, o, oursSide.inBase[b]};
      }
    } else {
      oursSide.fromBase[o] = b;
      oursSide.inBase[b] = o;
    }
  }
  Records oursAdded;
  oursAdded.reserve(oursOnlyLines.size());
  for (const std::uint32_t o : oursOnlyLines) {
    oursAdded.push_back(ours[o]);
  }
  KeyIndex oursIndex(oursAdded);
  for (std::uint32_t i = 0; i < oursAdded.size(); ++i) {
    const std::uint32_t first = oursIndex.Add(i);
    if (first != kNoLine) {
      if (!result.unmergeable || oursOnlyLines[i] < result.unmergeable->line) {
        result.unmergeable = UnmergeableLine{UnmergeableKind::RepeatedKey, MergeSide::Ours,
                                             oursOnlyLines[i], oursOnlyLines[first]};
      }
      break;
    }
  }
  if (result.unmergeable) {
    return std::nullopt;
  }
  // Theirs is not indexed: a key on two of its records shows as two records
  // finding one base record, one record of ours, or one of its own additions.
  Side theirsSide{theirs, std::span(pairings).subspan(2 * base.size() + ours.size()),
                  inBases.last(base.size())};
  // The devices both sides added, as ours' record and theirs', in theirs' order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> addedByBoth;
  // For each of ours' additions, theirs' record with its key, or kNoLine.
  std::vector<std::uint32_t> oursAddedByTheirs(oursAdded.size(), kNoLine);
  std::vector<std::uint32_t> theirsOnlyLines;
  BaseFinder theirsFinder(base, *baseIndex);
  const auto repeated = [&](std::uint32_t t, std::uint32_t first) {
    result.unmergeable = UnmergeableLine{UnmergeableKind::RepeatedKey, MergeSide::Theirs, t, first};
    return std::nullopt;
  };
  for (std::uint32_t t = 0; t < theirs.size(); ++t) {
    const std::uint64_t key = KeyOf(theirs[t]);
    const std::uint32_t b = theirsFinder.Find(key);
    theirsSide.fromBase[t] = kNoLine;
    if (b != kNoLine) {
      if (theirsSide.inBase[b] != kNoLine) {
        return repeated(t, theirsSide.inBase[b]);
      }
      theirsSide.fromBase[t] = b;
      theirsSide.inBase[b] = t;
      continue;
    }
    const std::uint32_t added = oursIndex.Find(key);
    if (added != kNoLine) {
      if (oursAddedByTheirs[added] != kNoLine) {
        return repeated(t, oursAddedByTheirs[added]);
      }
      const std::uint32_t o = oursOnlyLines[added];
      oursAddedByTheirs[added] = t;
      addedByBoth.emplace_back(o, t);
      oursSide.fromBase[o] = kAddedByBoth;
      theirsSide.fromBase[t] = kAddedByBoth;
      continue;
    }
    theirsOnlyLines.push_back(t);
  }
  if (!theirsOnlyLines.empty()) {
    Records added;
    added.reserve(theirsOnlyLines.size());
    for (const std::uint32_t t : theirsOnlyLines) {
      added.push_back(theirs[t]);
    }
    KeyIndex theirsOnly(added);
    for (std::uint32_t i = 0; i < added.size(); ++i) {
      const std::uint32_t first = theirsOnly.Add(i);
      if (first != kNoLine) {
        return repeated(theirsOnlyLines[i], theirsOnlyLines[first]);
      }
    }
  }

  baseIndex.reset();

  // What becomes of each base record: the record it turns into, or nothing.
  enum Kept : std::uint8_t { kGone, kOurs, kTheirs };
  BulkVector<std::uint8_t> merged(base.size(), kGone);
  for (std::uint32_t b = 0; b < base.size(); ++b) {
    const std::uint32_t o = oursSide.inBase[b];
    const std::uint32_t t = theirsSide.inBase[b];
    const PackedRecord& was = base[b];
    const bool oursChanged = o != kNoLine && ours[o] != was;
    const bool theirsChanged = t != kNoLine && theirs[t] != was;
    if (o == kNoLine && theirsChanged) {
      result.conflicts.push_back(
          {MergeConflictKind::RemovedAndChanged, {}, UnpackRecord(theirs[t]), 0});
    } else if (t == kNoLine && oursChanged) {
      result.conflicts.push_back(
          {MergeConflictKind::ChangedAndRemoved, UnpackRecord(ours[o]), {}, 0});
    } else if (o == kNoLine || t == kNoLine) {
      continue;
    } else if (oursChanged && theirsChanged && ours[o] != theirs[t]) {
      result.conflicts.push_back({MergeConflictKind::ChangedDifferently, UnpackRecord(ours[o]),
                                  UnpackRecord(theirs[t]), 0});
    } else {
      merged[b] = theirsChanged ? kTheirs : kOurs;
    }
  }

  // Devices both sides added: the same record once, other fields a conflict.
  for (const auto& [o, t] : addedByBoth) {
    if (ours[o] != theirs[t]) {
      result.conflicts.push_back(
          {MergeConflictKind::AddedDifferently, UnpackRecord(ours[o]), UnpackRecord(theirs[t]), 0});
    }
  }

  const bool oursReordered = !KeepsBaseOrder(oursSide, theirsSide);
  const bool theirsReordered = !KeepsBaseOrder(theirsSide, oursSide);
  // The orders themselves are made only when both sides changed the order.
  const std::vector<std::uint32_t> oursOrder = oursReordered && theirsReordered
                                                   ? SharedOrder(oursSide, theirsSide)
                                                   : std::vector<std::uint32_t>();
  const std::vector<std::uint32_t> theirsOrder = oursReordered && theirsReordered
                                                     ? SharedOrder(theirsSide, oursSide)
                                                     : std::vector<std::uint32_t>();
  if (oursReordered && theirsReordered && oursOrder != theirsOrder) {
    std::size_t place = 0;
    while (oursOrder[place] == theirsOrder[place]) {
      ++place;
    }
    result.conflicts.push_back({MergeConflictKind::OrderedDifferently,
                                UnpackRecord(base[oursOrder[place]]),
                                UnpackRecord(base[theirsOrder[place]]), place});
  }
  if (!result.conflicts.empty()) {
    return std::nullopt;
  }

  const bool theirsLead = theirsReordered && !oursReordered;
  const Side& lead = theirsLead ? theirsSide : oursSide;
  const Side& follow = theirsLead ? oursSide : theirsSide;
  // An addition both sides made comes from the leading side.
  const auto walk = [&](auto&& take) {
    for (std::uint32_t i = 0; i < lead.lines.size(); ++i) {
      const std::uint32_t b = lead.fromBase[i];
      if (!IsBaseLine(b)) {
        take(lead.lines[i]);
      } else if (merged[b] == kOurs) {
        take(ours[oursSide.inBase[b]]);
      } else if (merged[b] == kTheirs) {
        take(theirs[theirsSide.inBase[b]]);
      }
    }
    for (std::uint32_t i = 0; i < follow.lines.size(); ++i) {
      if (follow.fromBase[i] == kNoLine) {
        take(follow.lines[i]);
      }
    }
  };
  std::size_t count = 0;
  walk([&](const PackedRecord&) { ++count; });
  // The walk reads no base record: where the base's memory has room, the merged
  // records take it rather than memory the system must first clear.
  Records records;
  if (count <= base.capacity()) {
    records.swap(base);
    records.clear();
  } else {
    Records().swap(base);
    records.reserve(count);
  }
  walk([&](const PackedRecord& record) { records.push_back(record); });
  return records;
}

}  // namespace

std::optional<PackedRecord> PackRecord(std::string_view line) {
  if (!IsNormalRecord(line)) {
    return std::nullopt;
  }
  char id[8];
  std::memcpy(id, line.data(), kIdLength);
  std::memcpy(id + kIdLength, line.data() + kIdLength + 1, kIdLength);
  PackedRecord record;
  std::memcpy(&record.id, id, sizeof id);
  if constexpr (std::endian::native == std::endian::little) {
    // The 16 digits gathered, then packed eight at a time.
    char digits[16];
    std::memcpy(digits, line.data() + kFourDigitRuns[0], 4);
    std::memcpy(digits + 4, line.data() + kFourDigitRuns[1], 4);
    for (std::size_t i = 0; i < std::size(kTwoDigitRuns); ++i) {
      std::memcpy(digits + 8 + 2 * i, line.data() + kTwoDigitRuns[i], 2);
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::memcpy(&first, digits, sizeof first);
    std::memcpy(&last, digits + sizeof first, sizeof last);
    record.digits = (std::uint64_t{PackDigits(first)} << 32) | PackDigits(last);
  } else {
    for (const std::size_t at : kDigitPlaces) {
      record.digits = (record.digits << 4) | static_cast<std::uint64_t>(line[at] & 0xF);
    }
  }
  return record;
}

PackedList PackList(const DeviceLines& lines) {
  PackedList packed;
  packed.records.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<PackedRecord> record = PackRecord(lines[i]);
    if (!record) {
      packed.abnormal = i;
      break;
    }
    packed.records.push_back(*record);
  }
  return packed;
}

std::string UnpackRecord(const PackedRecord& record) {
  std::string text(kRecordLength, '\0');
  WriteRecordText(record, text.data());
  return text;
}

PackedMergeResult MergePackedLists(PackedList base, PackedList ours, PackedList theirs) {
  PackedMergeResult result;
  for (const auto& [list, side] :
       {std::pair{&base, MergeSide::Base}, std::pair{&ours, MergeSide::Ours},
        std::pair{&theirs, MergeSide::Theirs}}) {
    if (list->abnormal) {
      result.unmergeable =
          UnmergeableLine{UnmergeableKind::NotANormalRecord, side, *list->abnormal, 0};
      return result;
    }
  }
  std::optional<Records> merged = Merge(base.records, ours.records, theirs.records, result);
  if (merged) {
    result.merged = std::move(*merged);
  }
  return result;
}

MergeResult MergeLists(const DeviceLines& base, const DeviceLines& ours,
                       const DeviceLines& theirs) {
  PackedMergeResult packed = MergePackedLists(PackList(base), PackList(ours), PackList(theirs));
  MergeResult result;
  result.unmergeable = packed.unmergeable;
  result.conflicts = std::move(packed.conflicts);
  result.merged.Reserve(packed.merged.size(), packed.merged.size() * kRecordLength);
  char text[kRecordLength];
  for (const PackedRecord& record : packed.merged) {
    WriteRecordText(record, text);
    result.merged.Append(std::string_view(text, kRecordLength));
  }
  return result;
}

}  // namespace devicesieve
