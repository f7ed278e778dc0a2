#include "core/list_merge.h"

#include <cstdint>

#include "core/identity_key.h"
#include "core/line_pairing.h"

namespace devicesieve {
namespace {

std::uint64_t KeyOf(const DeviceLines& lines, std::uint32_t i) {
  return FoldedIdentityKey(lines[i]);
}

// One side of the merge: its lines and how they pair with the base's.
struct Side {
  const DeviceLines& lines;
  // For each of its lines, the base line with the key, or kNoLine: an addition.
  BulkVector<std::uint32_t> fromBase;
  // For each base line, its line with the key, or kNoLine: removed.
  BulkVector<std::uint32_t> inBase;
};

std::optional<UnmergeableLine> FirstAbnormalLine(const DeviceLines& lines, MergeSide side) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsNormalRecord(lines[i])) {
      return UnmergeableLine{UnmergeableKind::NotANormalRecord, side, i, 0};
    }
  }
  return std::nullopt;
}

// Indexes the lines by key; a key on two lines is refused.
std::optional<UnmergeableLine> Index(const DeviceLines& lines, MergeSide side,
                                     IdentityKeyIndex& index) {
  constexpr std::uint32_t kAhead = 8;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    if (i + kAhead < lines.size()) {
      index.Prefetch(KeyOf(lines, i + kAhead));
    }
    const std::uint32_t first = index.Add(i);
    if (first != kNoLine) {
      return UnmergeableLine{UnmergeableKind::RepeatedKey, side, i, first};
    }
  }
  return std::nullopt;
}

// The base line with the line's key. Sides mostly keep the base's order, so the
// line after the last one found is tried before the index.
class BaseFinder {
 public:
  BaseFinder(const DeviceLines& base, const IdentityKeyIndex& index) : base_(base), index_(index) {}

  std::uint32_t Find(std::uint64_t key) {
    std::uint32_t found = next_ < base_.size() && KeyOf(base_, next_) == key ? next_ : kNoLine;
    if (found == kNoLine) {
      found = index_.Find(key);
    }
    if (found != kNoLine) {
      next_ = found + 1;
    }
    return found;
  }

 private:
  const DeviceLines& base_;
  const IdentityKeyIndex& index_;
  std::uint32_t next_ = 0;
};

// The base lines of the devices all three have, in the side's order.
std::vector<std::uint32_t> SharedOrder(const Side& side, const Side& other) {
  std::vector<std::uint32_t> order;
  for (const std::uint32_t baseLine : side.fromBase) {
    if (baseLine != kNoLine && other.inBase[baseLine] != kNoLine) {
      order.push_back(baseLine);
    }
  }
  return order;
}

bool Ascending(const std::vector<std::uint32_t>& order) {
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (order[i] < order[i - 1]) {
      return false;
    }
  }
  return true;
}

}  // namespace

MergeResult MergeLists(const DeviceLines& base, const DeviceLines& ours,
                       const DeviceLines& theirs) {
  MergeResult result;
  for (const auto& [lines, side] :
       {std::pair{&base, MergeSide::Base}, std::pair{&ours, MergeSide::Ours},
        std::pair{&theirs, MergeSide::Theirs}}) {
    result.unmergeable = FirstAbnormalLine(*lines, side);
    if (result.unmergeable) {
      return result;
    }
  }
  IdentityKeyIndex baseIndex(base);
  IdentityKeyIndex oursIndex(ours);
  result.unmergeable = Index(base, MergeSide::Base, baseIndex);
  if (!result.unmergeable) {
    result.unmergeable = Index(ours, MergeSide::Ours, oursIndex);
  }
  if (result.unmergeable) {
    return result;
  }

  Side oursSide{ours, BulkVector<std::uint32_t>(ours.size(), kNoLine),
                BulkVector<std::uint32_t>(base.size(), kNoLine)};
  BaseFinder oursFinder(base, baseIndex);
  for (std::uint32_t o = 0; o < ours.size(); ++o) {
    const std::uint32_t b = oursFinder.Find(KeyOf(ours, o));
    if (b != kNoLine) {
      oursSide.fromBase[o] = b;
      oursSide.inBase[b] = o;
    }
  }
  // Theirs is not indexed: a key on two of its lines shows as two lines finding
  // one base line, one line of ours, or one of its own additions.
  Side theirsSide{theirs, BulkVector<std::uint32_t>(theirs.size(), kNoLine),
                  BulkVector<std::uint32_t>(base.size(), kNoLine)};
  // For each line of theirs that both sides added, ours' line with its key.
  BulkVector<std::uint32_t> addedByOurs(theirs.size(), kNoLine);
  BulkVector<std::uint32_t> oursAddedByTheirs(ours.size(), kNoLine);
  std::vector<std::uint32_t> theirsOnlyLines;
  BaseFinder theirsFinder(base, baseIndex);
  const auto repeated = [&](std::uint32_t t, std::uint32_t first) {
    result.unmergeable = UnmergeableLine{UnmergeableKind::RepeatedKey, MergeSide::Theirs, t, first};
    return result;
  };
  for (std::uint32_t t = 0; t < theirs.size(); ++t) {
    const std::uint64_t key = KeyOf(theirs, t);
    const std::uint32_t b = theirsFinder.Find(key);
    if (b != kNoLine) {
      if (theirsSide.inBase[b] != kNoLine) {
        return repeated(t, theirsSide.inBase[b]);
      }
      theirsSide.fromBase[t] = b;
      theirsSide.inBase[b] = t;
      continue;
    }
    const std::uint32_t o = oursIndex.Find(key);
    if (o != kNoLine) {
      if (oursAddedByTheirs[o] != kNoLine) {
        return repeated(t, oursAddedByTheirs[o]);
      }
      oursAddedByTheirs[o] = t;
      addedByOurs[t] = o;
      continue;
    }
    theirsOnlyLines.push_back(t);
  }
  if (!theirsOnlyLines.empty()) {
    DeviceLines added;
    for (const std::uint32_t t : theirsOnlyLines) {
      added.Append(theirs[t]);
    }
    IdentityKeyIndex theirsOnly(added);
    for (std::uint32_t i = 0; i < added.size(); ++i) {
      const std::uint32_t first = theirsOnly.Add(i);
      if (first != kNoLine) {
        return repeated(theirsOnlyLines[i], theirsOnlyLines[first]);
      }
    }
  }

  // What becomes of each base line: the record it turns into, or nothing.
  enum Kept : std::uint8_t { kGone, kOurs, kTheirs };
  BulkVector<std::uint8_t> merged(base.size(), kGone);
  for (std::uint32_t b = 0; b < base.size(); ++b) {
    const std::uint32_t o = oursSide.inBase[b];
    const std::uint32_t t = theirsSide.inBase[b];
    const std::string_view was = base[b];
    const std::string_view mine = o == kNoLine ? std::string_view() : ours[o];
    const std::string_view yours = t == kNoLine ? std::string_view() : theirs[t];
    const bool oursChanged = o != kNoLine && mine != was;
    const bool theirsChanged = t != kNoLine && yours != was;
    if (o == kNoLine && theirsChanged) {
      result.conflicts.push_back({MergeConflictKind::RemovedAndChanged, {}, yours, 0});
    } else if (t == kNoLine && oursChanged) {
      result.conflicts.push_back({MergeConflictKind::ChangedAndRemoved, mine, {}, 0});
    } else if (o == kNoLine || t == kNoLine) {
      continue;
    } else if (oursChanged && theirsChanged && mine != yours) {
      result.conflicts.push_back({MergeConflictKind::ChangedDifferently, mine, yours, 0});
    } else {
      merged[b] = theirsChanged ? kTheirs : kOurs;
    }
  }

  // Devices both sides added: the same record once, other fields a conflict.
  for (std::uint32_t t = 0; t < theirs.size(); ++t) {
    const std::uint32_t o = addedByOurs[t];
    if (o != kNoLine && ours[o] != theirs[t]) {
      result.conflicts.push_back({MergeConflictKind::AddedDifferently, ours[o], theirs[t], 0});
    }
  }

  const std::vector<std::uint32_t> oursOrder = SharedOrder(oursSide, theirsSide);
  const std::vector<std::uint32_t> theirsOrder = SharedOrder(theirsSide, oursSide);
  const bool oursReordered = !Ascending(oursOrder);
  const bool theirsReordered = !Ascending(theirsOrder);
  if (oursReordered && theirsReordered && oursOrder != theirsOrder) {
    std::size_t place = 0;
    while (oursOrder[place] == theirsOrder[place]) {
      ++place;
    }
    result.conflicts.push_back({MergeConflictKind::OrderedDifferently, base[oursOrder[place]],
                                base[theirsOrder[place]], place});
  }
  if (!result.conflicts.empty()) {
    return result;
  }

  const bool theirsLead = theirsReordered && !oursReordered;
  const Side& lead = theirsLead ? theirsSide : oursSide;
  const Side& follow = theirsLead ? oursSide : theirsSide;
  // An addition both sides made comes from the leading side.
  const BulkVector<std::uint32_t>& addedByLead = theirsLead ? oursAddedByTheirs : addedByOurs;
  const auto walk = [&](auto&& take) {
    for (std::uint32_t i = 0; i < lead.lines.size(); ++i) {
      const std::uint32_t b = lead.fromBase[i];
      if (b == kNoLine) {
        take(lead.lines[i]);
      } else if (merged[b] == kOurs) {
        take(ours[oursSide.inBase[b]]);
      } else if (merged[b] == kTheirs) {
        take(theirs[theirsSide.inBase[b]]);
      }
    }
    for (std::uint32_t i = 0; i < follow.lines.size(); ++i) {
      if (follow.fromBase[i] == kNoLine && addedByLead[i] == kNoLine) {
        take(follow.lines[i]);
      }
    }
  };
  std::size_t count = 0;
  std::size_t bytes = 0;
  walk([&](std::string_view line) {
    ++count;
    bytes += line.size();
  });
  result.merged.Reserve(count, bytes);
  walk([&](std::string_view line) { result.merged.Append(line); });
  return result;
}

}  // namespace devicesieve
