// Writes COUNT records of the benchmarks' generator to standard output, one a
// line, for measurements by hand at sizes no benchmark holds in memory:
//   devicesieve_make_bench_list 100000000 | dsv --raw save huge.dsv
// The second argument picks the vendors: random, ten or three-hundred (the
// default, the lists of BM_DsvAtScale).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/bench/bench_records.h"

int main(int argc, char** argv) {
  using devicesieve::BenchVendors;
  char* end = nullptr;
  const unsigned long long count = argc >= 2 ? std::strtoull(argv[1], &end, 10) : 0;
  const std::string_view kind = argc >= 3 ? argv[2] : "three-hundred";
  const bool known = kind == "random" || kind == "ten" || kind == "three-hundred";
  if (argc < 2 || argc > 3 || end == argv[1] || *end != '\0' || !known) {
    std::fprintf(stderr, "usage: %s COUNT [random|ten|three-hundred]\n", argv[0]);
    return 2;
  }
  devicesieve::BenchRecordMaker maker(kind == "random" ? BenchVendors::kRandom
                                      : kind == "ten"  ? BenchVendors::kTen
                                                       : BenchVendors::kThreeHundred);
  std::string line;
  for (unsigned long long i = 0; i < count; ++i) {
    line = maker.Next();
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
