#include "core/line_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/compare_lines.h"

// Two ways to the exchange sort's order, both by one radix sort on 8-byte keys.
//
// Byte order. When no line holds a zero byte and, in a double-byte code page, no
// byte from 129 to 254, every character is one byte of its own value (128 and 255
// too, which lead nothing), so CompareLines is plain byte order and two lines
// compare equal only when their bytes are the same. Any sort by bytes then gives
// the exchange sort's result; the keys are the lines' bytes. The test is over the
// whole list, not line by line: a line "\xFF" sorts before a line holding a
// double-byte character, which a byte order alone would not say.
//
// Character order. Otherwise each key byte stands for the line's byte at the same
// place, rewritten so that the keys compare as CompareLines does: a text ends at
// its first zero byte or at a lead byte with nothing after it (the key holds zeros
// from there); a lead byte b becomes b + 1 and the single character 255 becomes
// 129, so that every one-byte character sorts before every double-byte one; a
// byte after a lead byte stays as it is. Lines that share their first bytes share
// where their characters begin, so a group of lines with a common beginning knows
// whether its next byte is the second of a character; and a key byte stands for
// exactly one byte of the line, so keys advance through the lines by 8 bytes as in
// byte order. Lines whose keys are all equal compare equal; their bytes may still
// differ.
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
// The radix sort leaves each class together, in no particular order; the class is
// put back in original position order, and noted when its members differ. For
// each class so noted, the number of L lines between two successive E lines comes
// from a Fenwick tree over positions (the noted classes are visited in ascending
// order, and the tree holds the positions of every line sorted before the class).
// The queue with its rotations is a cyclic sequence with a start pointer: an E
// line is inserted just before the pointer and each L advances it; the insert
// indexes are computed forward and resolved to final places backward, again with
// a Fenwick tree. The whole sort stays O(n log n).

namespace devicesieve {
namespace {

using Index = std::uint32_t;

// Counts per position, each 0 or more; the sums stay below 2^32 as the positions
// do, so the nodes are 32 bits.
class FenwickTree {
 public:
  explicit FenwickTree(std::size_t size) : tree_(size + 1, 0) {}

  void Add(std::size_t position, int delta) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) {
      tree_[i] += static_cast<std::uint32_t>(delta);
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
  BulkVector<std::uint32_t> tree_;
};

struct Run {
  std::size_t begin;
  std::size_t end;
};

// Rearranges the members of one class, given in original position order, into
// the order the exchange sort leaves them in. lower counts, per position, the
// lines of lower classes; lowerTotal is their number.
void ArrangeClass(std::span<Index> order, Run run, const FenwickTree& lower,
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

// Puts each noted class (members in original position order, runs in any order)
// into the exchange sort's order.
void ArrangeDifferingClasses(std::span<Index> order, std::vector<Run> differing) {
  if (differing.empty()) {
    return;
  }
  std::sort(differing.begin(), differing.end(),
            [](const Run& a, const Run& b) { return a.begin < b.begin; });
  FenwickTree lower(order.size());
  std::size_t added = 0;
  for (const Run& run : differing) {
    for (; added < run.begin; ++added) {
      lower.Add(order[added], 1);
    }
    ArrangeClass(order, run, lower, static_cast<std::int64_t>(added));
  }
}
// A line and its key: eight of its bytes from some depth on (in character order,
// as rewritten), read big-endian, so that comparing keys as integers compares
// those bytes in order. Past the end of the line the key holds zeros; as a key
// byte is never zero before the end, a key whose last byte is zero belongs to a
// line that ended within it.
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
// Below this many lines, comparing the rest of the lines key by key beats
// sorting the group by keys.
constexpr std::size_t kCompareTextsMaxLines = 16;
// Lines are visited in key order, their texts anywhere in memory: a pass fetches
// the text of the line this many places ahead, and its span twice as far.
constexpr std::size_t kFetchAhead = 8;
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
        std::vector<KeyedLine>().swap(scratch);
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

// The keys of byte order: the line's bytes. A line that is not holds at least
// depth bytes; the state of the walk (inCharacter) is always false.
struct ByteKeys {
  static constexpr bool kClassesMayDiffer = false;
  static constexpr bool kPacksHead = true;

  std::uint64_t At(std::string_view line, std::size_t depth, bool) const {
    return KeyAt(line, depth);
  }
  bool InCharacterAfter(std::uint64_t, bool) const { return false; }
};

// The keys of character order (see the top of this file). inCharacter says that
// the byte at depth is the second byte of a character.
struct CharacterKeys {
  static constexpr bool kClassesMayDiffer = true;
  static constexpr bool kPacksHead = false;

  CodePage codePage;

  std::uint64_t At(std::string_view line, std::size_t depth, bool inCharacter) const {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::uint64_t kLowBits = 0x0101010101010101;
    if (!inCharacter && depth + kKeyBytes <= line.size()) {
      // Most keys are eight bytes below 128, none zero: then they are the bytes.
      std::uint64_t word;
      std::memcpy(&word, line.data() + depth, kKeyBytes);
      if (((word | ((word - kLowBits) & ~word)) & kHighBits) == 0) {
        return KeyAt(line, depth);
      }
    }
    const bool leads = HasLeadBytes(codePage);
    const auto byteAt = [&](std::size_t i) -> unsigned {
      return i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
    };
    std::uint64_t key = 0;
    std::size_t b = 0;
    for (; b < kKeyBytes; ++b) {
      unsigned byte = byteAt(depth + b);
      if (byte == 0) {
        break;
      }
      if (inCharacter) {
        inCharacter = false;
      } else if (IsLeadByte(codePage, static_cast<unsigned char>(byte))) {
        if (byteAt(depth + b + 1) == 0) {
          break;  // A lead byte with nothing after it ends the text.
        }
        ++byte;
        inCharacter = true;
      } else if (leads && byte == 0xFF) {
        byte = 0x81;
      }
      key = key << 8 | byte;
    }
    return b == 0 ? 0 : key << (8 * (kKeyBytes - b));
  }

  // Whether the byte after the key's eight is the second byte of a character.
  bool InCharacterAfter(std::uint64_t key, bool inCharacter) const {
    if (!HasLeadBytes(codePage)) {
      return false;
    }
    for (std::size_t b = 0; b < kKeyBytes; ++b) {
      inCharacter = !inCharacter && KeyByte(key, b) >= 0x82;
    }
    return inCharacter;
  }
};

// The first key of byte order, packed. Most lists hold lines of one shape: a
// byte that is the same in every line (the underscores of normal records), a
// digit where only ten values occur, a hexadecimal digit. Eight bytes then end
// within the product id, and at ten million records almost every line shares
// them with others and is read again, at random, for its next eight. Instead,
// each of the first bytes is numbered within the values that occur at its place
// in the list (the least value 0, or 1 when some line ends before it, the end
// being 0), in as few bits as the greatest needs, and the numbers of successive
// places are put side by side: a normal record's vendor id, product id and width
// fit in the 64 bits. Keys so made compare as the bytes they cover do, and lines
// with equal keys agree on all of those bytes (or are equal and shorter), so the
// sort goes on after them with ordinary keys.
class PackedHead {
 public:
  // Covers nothing: the first keys stay ordinary.
  PackedHead() = default;
  explicit PackedHead(const DeviceLines& lines) {
    const Ranges ranges = RangesOf(lines);
    std::size_t bits = 0;
    for (std::size_t p = 0; p < kPlaces && p < ranges.longest; ++p) {
      // The least value gets 0, or 1 when a line ends at p or before (the end is 0).
      const unsigned least = ranges.least[p] - (ranges.shortest <= p ? 1u : 0u);
      const auto width = static_cast<std::size_t>(std::bit_width(ranges.greatest[p] - least));
      if (bits + width > 64) {
        break;
      }
      if (width > 0) {
        places_[fields_] = static_cast<std::uint8_t>(p);
        least_[fields_] = static_cast<std::uint8_t>(least);
        shift_[fields_] = static_cast<std::uint8_t>(64 - bits - width);
        offset_ += std::uint64_t{least} << shift_[fields_];
        ++fields_;
      }
      bits += width;
      covered_ = p + 1;
    }
  }

  // The number of bytes the keys cover: 0 for a list of empty lines, otherwise
  // at least eight or the longest line's length, as a place takes 8 bits at most.
  std::size_t Covered() const { return covered_; }

  // The key of a line of the list. Each number goes in as the byte itself and the
  // least values come off at the end: as every number fits its bits, the sum is
  // the same, with one subtraction for all.
  std::uint64_t Key(std::string_view line) const {
    std::uint64_t key = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    if (line.size() >= covered_) {
      for (std::size_t f = 0; f < fields_; ++f) {
        key += std::uint64_t{bytes[places_[f]]} << shift_[f];
      }
    } else {
      // Past the end the number is 0: the least value itself goes in.
      for (std::size_t f = 0; f < fields_; ++f) {
        const unsigned byte = places_[f] < line.size() ? bytes[places_[f]] : least_[f];
        key += std::uint64_t{byte} << shift_[f];
      }
    }
    return key - offset_;
  }

 private:
  static constexpr std::size_t kPlaces = 32;

  struct Ranges {
    std::array<unsigned, kPlaces> least;
    std::array<unsigned, kPlaces> greatest;
    std::size_t shortest;
    std::size_t longest;
  };

  // Per place, the least and greatest byte of the lines that reach it; the
  // shortest and longest line.
  static Ranges RangesOf(const DeviceLines& lines) {
    Ranges ranges{};
    ranges.shortest = static_cast<std::size_t>(-1);
    alignas(16) unsigned char least[kPlaces];
    alignas(16) unsigned char greatest[kPlaces];
    std::memset(least, 0xFF, sizeof least);
    std::memset(greatest, 0, sizeof greatest);
#if defined(__SSE2__)
    // 32 bytes of each line at once; bytes past its end are masked off, so that
    // they count neither as least nor as greatest.
    alignas(16) static constexpr unsigned char kMasks[2 * kPlaces] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::string_view all = lines.Bytes();
    const char* const bufferEnd = all.data() + all.size();
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i leastLow = ones;
    __m128i leastHigh = ones;
    __m128i greatestLow = _mm_setzero_si128();
    __m128i greatestHigh = greatestLow;
    // Lines near the buffer's end are copied out first (an empty line may have
    // no bytes at all to point to).
    alignas(16) unsigned char copy[kPlaces] = {};
    for (const std::string_view line : lines) {
      ranges.shortest = std::min(ranges.shortest, line.size());
      ranges.longest = std::max(ranges.longest, line.size());
      const std::size_t reach = std::min(line.size(), kPlaces);
      const char* from = line.data();
      if (reach == 0 || static_cast<std::size_t>(bufferEnd - from) < kPlaces) {
        if (reach > 0) {
          std::memcpy(copy, from, reach);
        }
        from = reinterpret_cast<const char*>(copy);
      }
      const auto* mask = kMasks + kPlaces - reach;
      const __m128i maskLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
      const __m128i maskHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16));
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      leastLow = _mm_min_epu8(leastLow, _mm_or_si128(low, _mm_xor_si128(maskLow, ones)));
      leastHigh = _mm_min_epu8(leastHigh, _mm_or_si128(high, _mm_xor_si128(maskHigh, ones)));
      greatestLow = _mm_max_epu8(greatestLow, _mm_and_si128(low, maskLow));
      greatestHigh = _mm_max_epu8(greatestHigh, _mm_and_si128(high, maskHigh));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(least), leastLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(least + 16), leastHigh);
    _mm_store_si128(reinterpret_cast<__m128i*>(greatest), greatestLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(greatest + 16), greatestHigh);
#else
    for (const std::string_view line : lines) {
      ranges.shortest = std::min(ranges.shortest, line.size());
      ranges.longest = std::max(ranges.longest, line.size());
      for (std::size_t p = 0; p < line.size() && p < kPlaces; ++p) {
        const auto byte = static_cast<unsigned char>(line[p]);
        least[p] = std::min(least[p], byte);
        greatest[p] = std::max(greatest[p], byte);
      }
    }
#endif
    for (std::size_t p = 0; p < kPlaces; ++p) {
      ranges.least[p] = least[p];
      ranges.greatest[p] = greatest[p];
    }
    return ranges;
  }

  std::size_t fields_ = 0;
  std::size_t covered_ = 0;
  std::uint64_t offset_ = 0;
  std::array<std::uint8_t, kPlaces> places_{};
  std::array<std::uint8_t, kPlaces> least_{};
  std::array<std::uint8_t, kPlaces> shift_{};
};

// Whether the packed first keys pay for the pass that makes them: when many
// lines share their first eight bytes with another, as the lines of a few
// hundred vendors do at a million lines. Lines spread evenly over the list
// show how often two lines share them; packing pays from about one line in ten
// having a partner, which a sample of 8 times the square root of the number of
// lines sees as a few shared pairs. Short lists are always packed.
bool FirstKeysOftenTie(const DeviceLines& lines) {
  const std::size_t count = lines.size();
  const auto sampleSize = std::max<std::size_t>(
      4096, 8 * static_cast<std::size_t>(std::sqrt(static_cast<double>(count))));
  if (count <= sampleSize) {
    return true;
  }
  std::vector<std::uint64_t> keys(sampleSize);
  for (std::size_t k = 0; k < sampleSize; ++k) {
    keys[k] = KeyAt(lines[k * (count / sampleSize)], 0);
  }
  std::sort(keys.begin(), keys.end());
  std::uint64_t sharedPairs = 0;
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t end = begin + 1;
    while (end < keys.size() && keys[end] == keys[begin]) {
      ++end;
    }
    sharedPairs += (end - begin) * (end - begin - 1) / 2;
    begin = end;
  }
  // A line's expected partners, (count - 1) * sharedPairs / (pairs in the
  // sample), at least 0.1.
  return sharedPairs * 20 * (count - 1) >= std::uint64_t{sampleSize} * (sampleSize - 1);
}

// Key order: each key byte an unsigned value, a line whose key ends first sorts
// first. Lines with all keys equal form a class; in byte order they are identical
// and end in any order among themselves, in character order they are put back in
// their original order and noted when their bytes differ.
//
// Large groups are split in place by one key byte at a time, most significant
// first; groups of at most kDistributeMinLines lines are sorted by their whole
// keys. Lines with equal keys are then sorted by their next eight bytes. Groups
// wait in a list rather than on the call stack, since lines may share long
// beginnings. Beside the items, the sort holds a scratch for one small group and
// the pending groups, of which at most one per 17 lines, as smaller groups with
// equal keys are settled at once.
template <typename Keys>
class KeyOrderSort {
 public:
  KeyOrderSort(const DeviceLines& lines, Keys keys) : lines_(lines), keys_(keys) {}

  BulkVector<Index> Order() {
    items_.resize(lines_.size());
    if constexpr (Keys::kPacksHead) {
      const PackedHead head = FirstKeysOftenTie(lines_) ? PackedHead(lines_) : PackedHead();
      headBytes_ = head.Covered();
      if (headBytes_ > 0) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
          items_[i] = {head.Key(lines_[i]), static_cast<Index>(i)};
        }
      }
    }
    if (headBytes_ == 0) {
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        items_[i] = {keys_.At(lines_[i], 0, false), static_cast<Index>(i)};
      }
    }
    Settle({0, items_.size(), 0, 0, false});
    while (!pending_.empty()) {
      const Group group = pending_.back();
      pending_.pop_back();
      Sort(group);
    }
    // Released by swapping: assigning {} would keep the capacity.
    std::vector<KeyedLine>().swap(scratch_);
    std::vector<Group>().swap(pending_);
    BulkVector<Index> order(items_.size());
    for (std::size_t k = 0; k < items_.size(); ++k) {
      order[k] = items_[k].index;
    }
    BulkVector<KeyedLine>().swap(items_);
    ArrangeDifferingClasses(order, std::move(differing_));
    return order;
  }

 private:
  // Items whose lines agree on their first depth + byte bytes; their keys hold
  // the bytes from depth on, so the first byte bytes of the keys are equal too.
  // inCharacter is the state of the walk at depth, the same for every line.
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;
    std::size_t byte;
    bool inCharacter;
  };

  std::span<KeyedLine> Part(std::size_t begin, std::size_t end) {
    return {items_.data() + begin, end - begin};
  }

  // Whether the group's keys are the packed first keys.
  bool Packed(const Group& group) const { return group.depth == 0 && headBytes_ > 0; }

  // Whether a line with this key in the group has ended within it. A packed key
  // does not say; such lines go on to the next key, where they compare equal.
  bool Ends(const Group& group, std::uint64_t key) const {
    return !Packed(group) && (key & 0xFF) == 0;
  }

  // The group of the lines with the same key, from the next key on.
  Group Deeper(std::size_t begin, std::size_t end, const Group& group, std::uint64_t key) const {
    if (Packed(group)) {
      return {begin, end, headBytes_, 0, false};
    }
    return {begin, end, group.depth + kKeyBytes, 0, keys_.InCharacterAfter(key, group.inCharacter)};
  }

  // Compares two lines of a group from its depth on: -1, 0 or 1.
  int CompareFrom(Index a, Index b, std::size_t depth, bool inCharacter) const {
    const std::string_view lineA = lines_[a];
    const std::string_view lineB = lines_[b];
    while (true) {
      const std::uint64_t keyA = keys_.At(lineA, depth, inCharacter);
      const std::uint64_t keyB = keys_.At(lineB, depth, inCharacter);
      if (keyA != keyB) {
        return keyA < keyB ? -1 : 1;
      }
      if ((keyA & 0xFF) == 0) {
        return 0;
      }
      inCharacter = keys_.InCharacterAfter(keyA, inCharacter);
      depth += kKeyBytes;
    }
  }

  // Lines from begin to end compare equal: a class of two or more.
  void Class(std::size_t begin, std::size_t end) {
    if constexpr (Keys::kClassesMayDiffer) {
      const std::span<KeyedLine> part = Part(begin, end);
      std::sort(part.begin(), part.end(),
                [](const KeyedLine& a, const KeyedLine& b) { return a.index < b.index; });
      const std::string_view first = lines_[part[0].index];
      if (std::any_of(part.begin() + 1, part.end(),
                      [&](const KeyedLine& item) { return lines_[item.index] != first; })) {
        differing_.push_back({begin, end});
      }
    }
  }

  // Sorts a small group at once; keeps a larger one for later.
  void Settle(const Group& group) {
    if (group.end - group.begin > kCompareTextsMaxLines) {
      pending_.push_back(group);
      return;
    }
    // Every line of the group is at least depth bytes long: the key that made
    // the group had no zero byte.
    const std::span<KeyedLine> part = Part(group.begin, group.end);
    std::sort(part.begin(), part.end(), [&](const KeyedLine& a, const KeyedLine& b) {
      const int order = CompareFrom(a.index, b.index, group.depth, group.inCharacter);
      return order != 0 ? order < 0 : a.index < b.index;
    });
    if constexpr (Keys::kClassesMayDiffer) {
      for (std::size_t begin = 0; begin < part.size();) {
        std::size_t end = begin + 1;
        while (end < part.size() && CompareFrom(part[begin].index, part[end].index, group.depth,
                                                group.inCharacter) == 0) {
          ++end;
        }
        if (end - begin > 1) {
          Class(group.begin + begin, group.begin + end);
        }
        begin = end;
      }
    }
  }

  void Sort(const Group& group) {
    const std::span<KeyedLine> part = Part(group.begin, group.end);
    if (group.byte == 0 && group.depth > 0) {
      for (std::size_t k = 0; k < part.size(); ++k) {
        if (k + 2 * kFetchAhead < part.size()) {
          lines_.PrefetchSpan(part[k + 2 * kFetchAhead].index);
        }
        if (k + kFetchAhead < part.size()) {
          lines_.PrefetchText(part[k + kFetchAhead].index);
        }
        part[k].key = keys_.At(lines_[part[k].index], group.depth, group.inCharacter);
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
    // Lines with equal keys are compared further at once; their spans and texts,
    // which lie anywhere in memory, are fetched ahead.
    const auto inRun = [&](std::size_t k) {
      const std::uint64_t key = part[k].key;
      return !Ends(group, key) &&
             ((k > 0 && part[k - 1].key == key) || (k + 1 < part.size() && part[k + 1].key == key));
    };
    std::size_t spansFetched = 0;
    std::size_t textsFetched = 0;
    for (std::size_t begin = 0; begin < part.size();) {
      std::size_t end = begin + 1;
      const std::uint64_t key = part[begin].key;
      while (end < part.size() && part[end].key == key) {
        ++end;
      }
      for (; spansFetched < std::min(part.size(), end + 2 * kFetchAhead); ++spansFetched) {
        if (inRun(spansFetched)) {
          lines_.PrefetchSpan(part[spansFetched].index);
        }
      }
      for (; textsFetched < std::min(part.size(), end + kFetchAhead); ++textsFetched) {
        if (inRun(textsFetched)) {
          lines_.PrefetchText(part[textsFetched].index);
        }
      }
      if (end - begin > 1) {
        if (!Ends(group, key)) {
          Settle(Deeper(group.begin + begin, group.begin + end, group, key));
        } else {
          Class(group.begin + begin, group.begin + end);
        }
      }
      begin = end;
    }
  }

  // Splits the group by its key byte group.byte, in place: counts, then swaps
  // each item along a cycle into its bucket. Lines whose byte is zero have ended
  // and compare equal; the other buckets are sorted from their next byte on.
  void Distribute(const Group& group) {
    const std::span<KeyedLine> part = Part(group.begin, group.end);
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
                            static_cast<std::size_t>(std::countl_zero(differing) / 8),
                            group.inCharacter});
      } else if (!Ends(group, firstKey)) {
        Settle(Deeper(group.begin, group.end, group, firstKey));
      } else {
        Class(group.begin, group.end);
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
    // In a packed key a zero byte says nothing of the line's end.
    const std::size_t firstGoingOn = Packed(group) ? 0 : 1;
    if (firstGoingOn == 1 && counts[0] > 1) {
      Class(group.begin, group.begin + counts[0]);
    }
    for (std::size_t c = firstGoingOn; c < counts.size(); ++c) {
      if (counts[c] < 2) {
        continue;
      }
      const std::size_t begin = group.begin + ends[c] - counts[c];
      const std::size_t end = group.begin + ends[c];
      if (group.byte + 1 < kKeyBytes) {
        Settle({begin, end, group.depth, group.byte + 1, group.inCharacter});
      } else {
        Settle(Deeper(begin, end, group, items_[begin].key));
      }
    }
  }

  const DeviceLines& lines_;
  Keys keys_;
  // The bytes the packed first keys cover; 0 when the first keys are ordinary.
  std::size_t headBytes_ = 0;
  BulkVector<KeyedLine> items_;
  std::vector<KeyedLine> scratch_;
  std::vector<Group> pending_;
  // Classes whose members' bytes differ.
  std::vector<Run> differing_;
};

}  // namespace

bool ComparesAsBytes(std::string_view line, CodePage codePage) {
  const bool leads = HasLeadBytes(codePage);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, the last sixteen overlapping the ones before; no
  // early exit, so that a whole buffer goes at the speed of memory. As signed
  // bytes, the lead bytes 129 to 254 are -127 to -2.
  if (line.size() >= 16) {
    const char* const data = line.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i belowLeads = _mm_set1_epi8(-128);
    const __m128i aboveLeads = _mm_set1_epi8(-1);
    __m128i special = zero;
    const auto check = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, zero));
      if (leads) {
        special = _mm_or_si128(special, _mm_and_si128(_mm_cmpgt_epi8(bytes, belowLeads),
                                                      _mm_cmplt_epi8(bytes, aboveLeads)));
      }
    };
    for (; i + 16 < line.size(); i += 16) {
      check(i);
    }
    check(line.size() - 16);
    return _mm_movemask_epi8(special) == 0;
  }
#endif
  bool special = false;
  for (; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    special |= byte == 0 || (leads && IsLeadByte(codePage, byte));
  }
  return !special;
}

LineOrder SortOrder(const DeviceLines& lines, CodePage codePage) {
  if (lines.size() < 2) {
    LineOrder order(lines.size());
    std::iota(order.begin(), order.end(), Index{0});
    return order;
  }
  // The buffer holds every line's text, so one pass over it usually settles the
  // question; only when some byte in it fails (maybe in text no line uses any
  // more) are the lines asked one by one.
  const bool byBytes = ComparesAsBytes(lines.Bytes(), codePage) ||
                       std::all_of(lines.begin(), lines.end(), [&](std::string_view line) {
                         return ComparesAsBytes(line, codePage);
                       });
  if (byBytes) {
    return KeyOrderSort(lines, ByteKeys{}).Order();
  }
  return KeyOrderSort(lines, CharacterKeys{codePage}).Order();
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
