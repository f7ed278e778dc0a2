// Finding the lines of one list in another by identity, for comparing, merging
// and checking lists: which line of the earlier list each line of the later one
// pairs with, and which lines repeat an earlier line's identity key. Lines with
// one identity pair in their order: the first with the first, and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Every line with an identity key that an earlier line has, in line order.
std::vector<RepeatedKey> FindRepeatedKeys(const DeviceLines& lines);

}  // namespace devicesieve
