// Records for the benchmarks, the same in every run: random normal records;
// records whose vendor ids come from only ten, which leaves more lines sharing
// their first bytes than random ids do; and records of 300 vendors, 30 % of whose
// ids are written in upper case, with random product ids and settings, as a long
// list gathered from many cameras looks.
#pragma once

#include <cctype>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/device_record.h"

namespace devicesieve {

enum class BenchVendors { kRandom, kTen, kThreeHundred };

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
  const std::size_t vendorCount = vendors == BenchVendors::kTen            ? 10
                                  : vendors == BenchVendors::kThreeHundred ? 300
                                                                           : 0;
  std::vector<std::string> fewVendors;
  for (std::size_t i = 0; i < vendorCount; ++i) {
    std::string vid = id();
    // 90 of the 300: 30 % upper case.
    if (vendors == BenchVendors::kThreeHundred && i % 10 < 3) {
      for (char& c : vid) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    fewVendors.push_back(std::move(vid));
  }
  std::uniform_int_distribution<std::size_t> pick(0, vendorCount == 0 ? 0 : vendorCount - 1);
  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string vid = vendorCount == 0 ? id() : fewVendors[pick(random)];
    records.push_back(
        FormatDeviceRecord({std::move(vid), id(), resolution(random), resolution(random),
                            setting(random), setting(random), setting(random), setting(random)}));
  }
  return records;
}

}  // namespace devicesieve
