#include "core/line_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <utility>

#include "core/compare_lines.h"

// Two ways to the exchange sort's order.
//
// Byte order. When no line holds a zero byte and, in a double-byte code page, no
// byte from 129 to 254, every character is one byte of its own value (128 and 255
// too, which lead nothing), so CompareLines is plain byte order and two lines
// compare equal only when their bytes are the same. Any sort by bytes then gives
// the exchange sort's result; a radix sort on 8-byte keys gives it fastest. The
// test is over the whole list, not line by line: a line "\xFF" sorts before a
// line holding a double-byte character, which a byte order alone would not say.
//
// Exchange order. When no two different texts compare equal, the order is fully determined and
// any correct sort gives it. In a double-byte code page, though, a lead byte at
// the end of a text is ignored, so "abc", "abc\x81" and "abc\xfe" compare equal
// while their bytes differ; the exchange sort then leaves them in an order of its
// own making, which we must reproduce.
//
// Take one class K of equal lines. Call the lines of K "E", those that compare
// below K "L" and those above "G". Pass i of the exchange sort carries the
// smallest line seen so far from position i to the right, swapping it with every
// strictly smaller line it meets. Following that pass shows:
//   - G lines never decide where an E line goes, so they can be ignored;
//   - a pass moves an E line only when, in the E/L subsequence from i on, that
//     line is the first and comes before every L; it then lands on the position
//     of the first L after it, that is, behind the other E lines in front of it;
//   - once no L is left, passes keep the E lines in their relative order.
// Reading the original E/L subsequence from left to right therefore gives the
// final order of K: keep a queue of the E lines met so far; every L met while
// the queue is not empty moves the queue's front to its back.
//
// For each class with differing members, the number of L lines between two
// successive E lines comes from a Fenwick tree over positions (classes are
// visited in ascending order, so the tree holds exactly the L positions). The
// queue with its rotations is a cyclic sequence with a start pointer: an E line
// is inserted just before the pointer and each L advances it; the insert indexes
// are computed forward and resolved to final places backward, again with a
// Fenwick tree. The whole sort stays O(n log n).

namespace devicesieve {
namespace {

using Index = std::uint32_t;

class FenwickTree {
 public:
  explicit FenwickTree(std::size_t size) : tree_(size + 1, 0) {}

  void Add(std::size_t position, int delta) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) {
      tree_[i] += delta;
    }
  }

  // Sum over positions 0 to position - 1.
  std::int64_t SumBefore(std::size_t position) const {
    std::int64_t sum = 0;
    for (std::size_t i = position; i > 0; i -= i & (~i + 1)) {
      sum += tree_[i];
    }
    return sum;
  }

  // The position p such that the sum up to and including p first exceeds rank
  // (rank is 0-based). All counts must be 0 or 1.
  std::size_t FindByRank(std::int64_t rank) const {
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) {
      step *= 2;
    }
    for (; step > 0; step /= 2) {
      if (position + step < tree_.size() && tree_[position + step] <= rank) {
        position += step;
        rank -= tree_[position];
      }
    }
    return position;
  }

 private:
  std::vector<std::int64_t> tree_;
};

// The first characters of a line, 16 bits each, packed so that comparing two
// prefixes as integers orders them as CompareLines orders their lines. Lines
// whose prefixes differ never need CompareLines, which keeps the sort from
// chasing a pointer into every string it compares.
struct LinePrefix {
  static constexpr int kCharacters = 8;

  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // The line ended within the prefix, so the prefix is all there is to compare.
  bool ended = false;

  bool Complete() const { return ended; }
  friend bool operator==(const LinePrefix& a, const LinePrefix& b) {
    return a.high == b.high && a.low == b.low;
  }
  friend bool operator<(const LinePrefix& a, const LinePrefix& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
};

struct SortEntry {
  LinePrefix prefix;
  Index index;
};

SortEntry MakeSortEntry(std::string_view line, CodePage codePage, Index index) {
  SortEntry entry{{}, index};
  CharacterWalk walk(line, codePage);
  for (int i = 0; i < LinePrefix::kCharacters; ++i) {
    const std::uint64_t character = walk.Next();
    std::uint64_t& word = i < LinePrefix::kCharacters / 2 ? entry.prefix.high : entry.prefix.low;
    word = word << 16 | character;
    if (character == 0) {
      entry.prefix.ended = true;
    }
  }
  return entry;
}

struct Run {
  std::size_t begin;
  std::size_t end;
};

bool MembersDiffer(const DeviceLines& lines, const std::vector<Index>& order, Run run) {
  const std::string_view first = lines[order[run.begin]];
  return std::any_of(order.begin() + static_cast<std::ptrdiff_t>(run.begin) + 1,
                     order.begin() + static_cast<std::ptrdiff_t>(run.end),
                     [&](Index i) { return lines[i] != first; });
}

// Rearranges the members of one class, given in original position order, into
// the order the exchange sort leaves them in. lowerBefore counts, per position,
// how many lines of lower classes stand before it.
void ArrangeClass(std::vector<Index>& order, Run run, const FenwickTree& lower,
                  std::int64_t lowerTotal) {
  const std::size_t members = run.end - run.begin;
  std::vector<std::size_t> insertAt(members);
  std::size_t pointer = 0;
  for (std::size_t k = 0; k < members; ++k) {
    insertAt[k] = pointer;
    const std::size_t size = k + 1;
    pointer = (pointer + 1) % size;
    const std::int64_t lowerUpTo = lower.SumBefore(order[run.begin + k] + 1);
    const std::int64_t lowerBeforeNext =
        k + 1 < members ? lower.SumBefore(order[run.begin + k + 1]) : lowerTotal;
    const auto rotations = static_cast<std::size_t>(lowerBeforeNext - lowerUpTo);
    pointer = (pointer + rotations % size) % size;
  }

  FenwickTree freeSlots(members);
  for (std::size_t slot = 0; slot < members; ++slot) {
    freeSlots.Add(slot, 1);
  }
  std::vector<Index> cycle(members);
  for (std::size_t k = members; k-- > 0;) {
    const std::size_t slot = freeSlots.FindByRank(static_cast<std::int64_t>(insertAt[k]));
    cycle[slot] = order[run.begin + k];
    freeSlots.Add(slot, -1);
  }
  std::rotate(cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(pointer), cycle.end());
  std::copy(cycle.begin(), cycle.end(), order.begin() + static_cast<std::ptrdiff_t>(run.begin));
}

void ArrangeDifferingClasses(const DeviceLines& lines, std::vector<Index>& order,
                             const std::vector<Run>& runs) {
  std::size_t lastDiffering = runs.size();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (MembersDiffer(lines, order, runs[r])) {
      lastDiffering = r;
    }
  }
  if (lastDiffering == runs.size()) {
    return;
  }
  FenwickTree lower(lines.size());
  std::int64_t lowerTotal = 0;
  for (std::size_t r = 0; r <= lastDiffering; ++r) {
    const Run run = runs[r];
    if (MembersDiffer(lines, order, run)) {
      ArrangeClass(order, run, lower, lowerTotal);
    }
    for (std::size_t k = run.begin; k < run.end; ++k) {
      lower.Add(order[k], 1);
    }
    lowerTotal += static_cast<std::int64_t>(run.end - run.begin);
  }
}

// A line and eight of its bytes from some depth on, read big-endian, so that
// comparing keys as integers compares those bytes in order. Past the end of the
// line the key holds zeros; as no line on this path holds a zero byte, a key whose
// last byte is zero belongs to a line that ended within it.
//
// Packed to 12 bytes, since the items are the sort's largest allocation. The key
// may then be misaligned: it is only ever read and written by value, never
// through a pointer or reference to it.
#pragma pack(push, 4)
struct KeyedLine {
  std::uint64_t key;
  Index index;
};
#pragma pack(pop)
static_assert(sizeof(KeyedLine) == 12);

constexpr std::size_t kKeyBytes = 8;

std::uint64_t KeyAt(std::string_view line, std::size_t depth) {
  unsigned char bytes[kKeyBytes] = {};
  if (depth + kKeyBytes <= line.size()) {
    std::memcpy(bytes, line.data() + depth, kKeyBytes);
  } else if (depth < line.size()) {
    std::memcpy(bytes, line.data() + depth, line.size() - depth);
  }
  std::uint64_t key = 0;
  for (const unsigned char byte : bytes) {
    key = key << 8 | byte;
  }
  return key;
}

// Byte b of a key, counted from its most significant byte.
unsigned KeyByte(std::uint64_t key, std::size_t b) {
  return static_cast<unsigned>(key >> (8 * (kKeyBytes - 1 - b))) & 0xFF;
}

// Below this many lines a comparison sort is cheaper than the radix sort's
// passes and counters.
constexpr std::size_t kRadixSortMinLines = 512;
// Below this many lines, comparing the rest of the texts beats sorting by keys.
constexpr std::size_t kCompareTextsMaxLines = 16;
// Above this many lines a group is first split in place by one byte of its keys,
// so that the radix sort's scratch stays small and its passes stay in cache.
constexpr std::size_t kDistributeMinLines = 1 << 14;

// A stable LSD radix sort of the items by key, a byte per pass; a pass whose byte
// is the same in every key (the underscores of normal records) is skipped. The
// scratch is only allocated when some pass has work to do.
void RadixSortByKey(std::span<KeyedLine> items, std::vector<KeyedLine>& scratch) {
  using Counts = std::array<std::size_t, 256>;
  std::array<Counts, kKeyBytes> counts{};
  for (const KeyedLine& item : items) {
    const std::uint64_t key = item.key;
    for (std::size_t pass = 0; pass < kKeyBytes; ++pass) {
      ++counts[pass][(key >> (8 * pass)) & 0xFF];
    }
  }
  KeyedLine* from = items.data();
  KeyedLine* to = nullptr;
  for (std::size_t pass = 0; pass < kKeyBytes; ++pass) {
    Counts& next = counts[pass];
    if (next[(from[0].key >> (8 * pass)) & 0xFF] == items.size()) {
      continue;
    }
    if (to == nullptr) {
      if (scratch.size() < items.size()) {
        // Freed first, so that the old and the new scratch are never held together.
        scratch = {};
        scratch.resize(items.size());
      }
      to = scratch.data();
    }
    std::size_t start = 0;
    for (std::size_t& count : next) {
      start += std::exchange(count, start);
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      to[next[(from[k].key >> (8 * pass)) & 0xFF]++] = from[k];
    }
    std::swap(from, to);
  }
  if (from != items.data()) {
    std::copy(from, from + items.size(), items.data());
  }
}

// Byte order: each byte an unsigned value, a text that ends first sorts first.
// Identical lines may end in any order among themselves.
//
// Large groups are split in place by one key byte at a time, most significant
// first; groups of at most kDistributeMinLines lines are sorted by their whole
// keys. Lines with equal keys are then sorted by their next eight bytes. Groups
// wait in a list rather than on the call stack, since lines may share long
// beginnings. Beside the items, the sort holds a scratch for one small group and
// the pending groups, of which at most one per 17 lines, as smaller groups with
// equal keys are settled at once.
class ByteOrderSort {
 public:
  explicit ByteOrderSort(const DeviceLines& lines) : lines_(lines) {}

  BulkVector<Index> Order() {
    items_.resize(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      items_[i] = {KeyAt(lines_[i], 0), static_cast<Index>(i)};
    }
    Settle({0, items_.size(), 0, 0});
    while (!pending_.empty()) {
      const Group group = pending_.back();
      pending_.pop_back();
      Sort(group);
    }
    scratch_ = {};
    pending_ = {};
    BulkVector<Index> order(items_.size());
    for (std::size_t k = 0; k < items_.size(); ++k) {
      order[k] = items_[k].index;
    }
    return order;
  }

 private:
  // Items whose lines agree on their first depth + byte bytes; their keys hold
  // the bytes from depth on, so the first byte bytes of the keys are equal too.
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;
    std::size_t byte;
  };

  std::span<KeyedLine> Part(const Group& group) {
    return {items_.data() + group.begin, group.end - group.begin};
  }

  // Sorts a small group at once; keeps a larger one for later.
  void Settle(const Group& group) {
    if (group.end - group.begin > kCompareTextsMaxLines) {
      pending_.push_back(group);
      return;
    }
    // Every line of the group is at least depth bytes long: the key that made
    // the group had no zero byte.
    const std::span<KeyedLine> part = Part(group);
    std::sort(part.begin(), part.end(), [&](const KeyedLine& a, const KeyedLine& b) {
      return lines_[a.index].substr(group.depth) < lines_[b.index].substr(group.depth);
    });
  }

  void Sort(const Group& group) {
    const std::span<KeyedLine> part = Part(group);
    if (group.byte == 0 && group.depth > 0) {
      for (KeyedLine& item : part) {
        item.key = KeyAt(lines_[item.index], group.depth);
      }
    }
    if (part.size() > kDistributeMinLines) {
      Distribute(group);
      return;
    }
    if (part.size() < kRadixSortMinLines) {
      std::sort(part.begin(), part.end(),
                [](const KeyedLine& a, const KeyedLine& b) { return a.key < b.key; });
    } else {
      RadixSortByKey(part, scratch_);
    }
    for (std::size_t begin = 0; begin < part.size();) {
      std::size_t end = begin + 1;
      while (end < part.size() && part[end].key == part[begin].key) {
        ++end;
      }
      if (end - begin > 1 && (part[begin].key & 0xFF) != 0) {
        Settle({group.begin + begin, group.begin + end, group.depth + kKeyBytes, 0});
      }
      begin = end;
    }
  }

  // Splits the group by its key byte group.byte, in place: counts, then swaps
  // each item along a cycle into its bucket. Lines whose byte is zero have ended
  // and are identical; the other buckets are sorted from their next byte on.
  void Distribute(const Group& group) {
    const std::span<KeyedLine> part = Part(group);
    std::array<std::size_t, 256> counts{};
    const std::uint64_t firstKey = part[0].key;
    std::uint64_t differing = 0;
    for (const KeyedLine& item : part) {
      const std::uint64_t key = item.key;
      ++counts[KeyByte(key, group.byte)];
      differing |= key ^ firstKey;
    }
    if (counts[KeyByte(firstKey, group.byte)] == part.size()) {
      // One bucket: go on at the first byte where the keys differ, past the
      // shared ones (the rest of a vendor id and its underscore when few
      // vendors share a first digit), or at the next key when all are equal.
      if (differing != 0) {
        pending_.push_back({group.begin, group.end, group.depth,
                            static_cast<std::size_t>(std::countl_zero(differing) / 8)});
      } else if ((firstKey & 0xFF) != 0) {
        Settle({group.begin, group.end, group.depth + kKeyBytes, 0});
      }
      return;
    }
    std::array<std::size_t, 256> next{};
    std::array<std::size_t, 256> ends{};
    std::size_t start = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
      next[c] = start;
      start += counts[c];
      ends[c] = start;
    }
    for (std::size_t c = 0; c < counts.size(); ++c) {
      while (next[c] < ends[c]) {
        KeyedLine item = part[next[c]];
        for (unsigned b = KeyByte(item.key, group.byte); b != c;
             b = KeyByte(item.key, group.byte)) {
          std::swap(item, part[next[b]++]);
        }
        part[next[c]++] = item;
      }
    }
    for (std::size_t c = 1; c < counts.size(); ++c) {
      if (counts[c] < 2) {
        continue;
      }
      const std::size_t begin = group.begin + ends[c] - counts[c];
      const std::size_t end = group.begin + ends[c];
      if (group.byte + 1 < kKeyBytes) {
        Settle({begin, end, group.depth, group.byte + 1});
      } else {
        Settle({begin, end, group.depth + kKeyBytes, 0});
      }
    }
  }

  const DeviceLines& lines_;
  BulkVector<KeyedLine> items_;
  std::vector<KeyedLine> scratch_;
  std::vector<Group> pending_;
};

BulkVector<Index> ByteOrder(const DeviceLines& lines) {
  return ByteOrderSort(lines).Order();
}

// The exchange sort's order under CompareLines, for any lines.
std::vector<Index> ExchangeOrder(const DeviceLines& lines, CodePage codePage) {
  std::vector<SortEntry> entries(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    entries[i] = MakeSortEntry(lines[i], codePage, static_cast<Index>(i));
  }
  // Ties go to the original index, which makes the sort stable: the members of
  // each class stay in their original order, which ArrangeClass starts from.
  std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) {
      return a.prefix < b.prefix;
    }
    if (!a.prefix.Complete()) {
      const int order = CompareLines(lines[a.index], lines[b.index], codePage);
      if (order != 0) {
        return order < 0;
      }
    }
    return a.index < b.index;
  });
  std::vector<Index> order(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    order[k] = entries[k].index;
  }

  // Equal lines whose bytes differ come from lone lead bytes, and in any code
  // page from zero bytes, which end a text early; both need the exchange order.
  const auto sameClass = [&](const SortEntry& a, const SortEntry& b) {
    return a.prefix == b.prefix &&
           (a.prefix.Complete() || CompareLines(lines[a.index], lines[b.index], codePage) == 0);
  };
  std::vector<Run> runs;
  std::size_t begin = 0;
  for (std::size_t k = 1; k <= entries.size(); ++k) {
    if (k == entries.size() || !sameClass(entries[k - 1], entries[k])) {
      runs.push_back({begin, k});
      begin = k;
    }
  }
  entries = {};
  ArrangeDifferingClasses(lines, order, runs);
  return order;
}

}  // namespace

bool ComparesAsBytes(std::string_view line, CodePage codePage) {
  // No early exit, so that the loop runs over whole vectors of bytes.
  bool special = false;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    special |= byte == 0 || IsLeadByte(codePage, byte);
  }
  return !special;
}

LineOrder SortOrder(const DeviceLines& lines, CodePage codePage) {
  if (lines.size() < 2) {
    LineOrder order(lines.size());
    std::iota(order.begin(), order.end(), Index{0});
    return order;
  }
  const bool byBytes = std::all_of(lines.begin(), lines.end(), [&](std::string_view line) {
    return ComparesAsBytes(line, codePage);
  });
  if (byBytes) {
    return ByteOrder(lines);
  }
  const std::vector<Index> order = ExchangeOrder(lines, codePage);
  return LineOrder(order.begin(), order.end());
}

void SortLines(DeviceLines& lines, CodePage codePage) {
  if (lines.size() < 2) {
    return;
  }
  lines.Reorder(SortOrder(lines, codePage));
}

void SortLines(std::vector<std::string>& lines, CodePage codePage) {
  DeviceLines held;
  held.Reserve(lines.size(), 0);
  for (const std::string& line : lines) {
    held.Append(line);
  }
  SortLines(held, codePage);
  std::size_t k = 0;
  for (const std::string_view line : held) {
    lines[k++] = line;
  }
}

}  // namespace devicesieve
