// Records for the benchmarks, the same in every run: random normal records, and
// records whose vendor ids come from only ten, which leaves more lines sharing
// their first bytes than random ids do.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/device_record.h"

namespace devicesieve {

enum class BenchVendors { kRandom, kTen };

inline std::vector<std::string> BenchRecords(std::size_t count,
                                             BenchVendors vendors = BenchVendors::kRandom) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> hexDigit(0, 15);
  std::uniform_int_distribution<int> resolution(0, 9999);
  std::uniform_int_distribution<int> setting(0, 99);
  const auto id = [&] {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      text += "0123456789abcdef"[hexDigit(random)];
    }
    return text;
  };
  std::vector<std::string> tenVendors;
  for (int i = 0; vendors == BenchVendors::kTen && i < 10; ++i) {
    tenVendors.push_back(id());
  }
  std::uniform_int_distribution<std::size_t> pick(0, 9);
  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string vid = vendors == BenchVendors::kTen ? tenVendors[pick(random)] : id();
    records.push_back(
        FormatDeviceRecord({std::move(vid), id(), resolution(random), resolution(random),
                            setting(random), setting(random), setting(random), setting(random)}));
  }
  return records;
}

}  // namespace devicesieve
