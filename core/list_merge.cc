#include "core/list_merge.h"

#include <cstdint>

#include "core/identity_key.h"
#include "core/line_pairing.h"

namespace devicesieve {
namespace {

// For each line of the earlier list, the line of the later one paired with it.
std::vector<std::uint32_t> Inverse(const std::vector<std::uint32_t>& pairs, std::size_t size) {
  std::vector<std::uint32_t> inverse(size, kNoLine);
  for (std::uint32_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i] != kNoLine) {
      inverse[pairs[i]] = i;
    }
  }
  return inverse;
}

// One side of the merge: its lines and how they pair with the base's.
struct Side {
  const DeviceLines& lines;
  // For each of its lines, the base line with the key, or kNoLine: an addition.
  std::vector<std::uint32_t> fromBase;
  // For each base line, its line with the key, or kNoLine: removed.
  std::vector<std::uint32_t> inBase;
};

Side SideOf(const DeviceLines& base, const DeviceLines& lines) {
  std::vector<std::uint32_t> fromBase = PairLines(base, lines, LineIdentity::IdentityKeyOnly);
  std::vector<std::uint32_t> inBase = Inverse(fromBase, base.size());
  return {lines, std::move(fromBase), std::move(inBase)};
}

bool Shared(const Side& ours, const Side& theirs, std::uint32_t baseLine) {
  return ours.inBase[baseLine] != kNoLine && theirs.inBase[baseLine] != kNoLine;
}

// The base lines of the devices all three have, in the side's order.
std::vector<std::uint32_t> SharedOrder(const Side& side, const Side& other) {
  std::vector<std::uint32_t> order;
  for (const std::uint32_t baseLine : side.fromBase) {
    if (baseLine != kNoLine && Shared(side, other, baseLine)) {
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

std::optional<UnmergeableLine> FindUnmergeableLine(const DeviceLines& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsNormalRecord(lines[i])) {
      return UnmergeableLine{UnmergeableKind::NotANormalRecord, i, 0};
    }
  }
  const std::vector<RepeatedKey> repeated = FindRepeatedKeys(lines);
  if (!repeated.empty()) {
    return UnmergeableLine{UnmergeableKind::RepeatedKey, repeated[0].line, repeated[0].first};
  }
  return std::nullopt;
}

MergeResult MergeLists(const DeviceLines& base, const DeviceLines& ours,
                       const DeviceLines& theirs) {
  const Side oursSide = SideOf(base, ours);
  const Side theirsSide = SideOf(base, theirs);
  MergeResult result;

  // What becomes of each base line: the record it turns into, or nothing.
  std::vector<std::string_view> merged(base.size());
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
      merged[b] = theirsChanged ? yours : mine;
    }
  }

  // Devices both sides added: the same record once, other fields a conflict.
  const std::vector<std::uint32_t> addedPairs =
      PairLines(ours, theirs, LineIdentity::IdentityKeyOnly);
  std::vector<bool> theirsAddedByOurs(theirs.size(), false);
  std::vector<bool> oursAddedByTheirs(ours.size(), false);
  for (std::uint32_t t = 0; t < theirs.size(); ++t) {
    const std::uint32_t o = addedPairs[t];
    if (theirsSide.fromBase[t] != kNoLine || o == kNoLine || oursSide.fromBase[o] != kNoLine) {
      continue;
    }
    theirsAddedByOurs[t] = true;
    oursAddedByTheirs[o] = true;
    if (ours[o] != theirs[t]) {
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
  const std::vector<bool>& addedByLead = theirsLead ? oursAddedByTheirs : theirsAddedByOurs;
  const auto walk = [&](auto&& take) {
    for (std::uint32_t i = 0; i < lead.lines.size(); ++i) {
      const std::uint32_t b = lead.fromBase[i];
      if (b == kNoLine) {
        take(lead.lines[i]);
      } else if (!merged[b].empty()) {
        take(merged[b]);
      }
    }
    for (std::uint32_t i = 0; i < follow.lines.size(); ++i) {
      if (follow.fromBase[i] == kNoLine && !addedByLead[i]) {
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
