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

// Makes the records one at a time, so that a list of any length can be written
// out without holding it; BenchRecords gives the same records.
class BenchRecordMaker {
 public:
  explicit BenchRecordMaker(BenchVendors vendors = BenchVendors::kRandom) : random_(42) {
    const std::size_t vendorCount = vendors == BenchVendors::kTen            ? 10
                                    : vendors == BenchVendors::kThreeHundred ? 300
                                                                             : 0;
    for (std::size_t i = 0; i < vendorCount; ++i) {
      std::string vid = Id();
      // 90 of the 300: 30 % upper case.
      if (vendors == BenchVendors::kThreeHundred && i % 10 < 3) {
        for (char& c : vid) {
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
      }
      fewVendors_.push_back(std::move(vid));
    }
    pick_ = std::uniform_int_distribution<std::size_t>(
        0, vendorCount == 0 ? 0 : vendorCount - 1);
  }

  std::string Next() {
    std::string vid = fewVendors_.empty() ? Id() : fewVendors_[pick_(random_)];
    return FormatDeviceRecord({std::move(vid), Id(), resolution_(random_),
                               resolution_(random_), setting_(random_), setting_(random_),
                               setting_(random_), setting_(random_)});
  }

 private:
  std::string Id() {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      text += "0123456789abcdef"[hexDigit_(random_)];
    }
    return text;
  }

  std::mt19937 random_;
  std::uniform_int_distribution<int> hexDigit_{0, 15};
  std::uniform_int_distribution<int> resolution_{0, 9999};
  std::uniform_int_distribution<int> setting_{0, 99};
  std::vector<std::string> fewVendors_;
  std::uniform_int_distribution<std::size_t> pick_;
};

inline std::vector<std::string> BenchRecords(std::size_t count,
                                             BenchVendors vendors = BenchVendors::kRandom) {
  BenchRecordMaker maker(vendors);
  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back(maker.Next());
  }
  return records;
}

}  // namespace devicesieve
