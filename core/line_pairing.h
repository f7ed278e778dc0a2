// Finding the lines of one list in another by identity, for comparing, merging
// and checking lists: which line of the earlier list each line of the later one
// pairs with, and which lines repeat an earlier line's identity key. Lines with
// one identity pair in their order: the first with the first, and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bulk_memory.h"
#include "core/device_lines.h"

namespace devicesieve {

inline constexpr std::uint32_t kNoLine = UINT32_MAX;

enum class LineIdentity {
  // A normal record is found by its identity key; any other line by its whole
  // text, so that lines which are not records pair only with the same text.
  RecordKeyOrText,
  // A line with an identity key (see HasIdentityKey) is found by it; other lines
  // pair with nothing.
  IdentityKeyOnly,
};

// For each line of later, the line of earlier it pairs with, or kNoLine.
std::vector<std::uint32_t> PairLines(const DeviceLines& earlier, const DeviceLines& later,
                                     LineIdentity identity);

struct RepeatedKey {
  std::size_t line;
  // The first line with the same identity key.
  std::size_t first;

  friend bool operator==(const RepeatedKey&, const RepeatedKey&) = default;
};

// The lines of a list by folded identity key (FoldedIdentityKey), for lists in
// which a key should stand on one line only: the first line with each key. It
// holds 4 bytes a slot and reads the keys from the lines, which must outlive it.
class IdentityKeyIndex {
 public:
  // Room for as many keys as the list has lines.
  explicit IdentityKeyIndex(const DeviceLines& lines);

  // Adds the line under its key; gives the line that had the key already, or
  // kNoLine when the key is new (and then the line is added).
  std::uint32_t Add(std::uint32_t line);

  // The line with the key, or kNoLine.
  std::uint32_t Find(std::uint64_t key) const;

  // Asks for the key's place ahead of an Add or Find, so that a run of them
  // does not wait for memory one at a time.
  void Prefetch(std::uint64_t key) const;

 private:
  std::size_t Home(std::uint64_t key) const;

  const DeviceLines* lines_;
  int shift_ = 0;
  std::size_t mask_ = 0;
  // Each slot holds a line plus one; 0 while it is free.
  BulkVector<std::uint32_t> slots_;
};

// Every line with an identity key that an earlier line has, in line order.
std::vector<RepeatedKey> FindRepeatedKeys(const DeviceLines& lines);

}  // namespace devicesieve
