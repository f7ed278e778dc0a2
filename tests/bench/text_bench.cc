// The conversions from UTF-8 to code page 936 with their check that the bytes
// convert back to the same text: dsv save converting each line it reads, and an
// edit box's text read back a character at a time when one character does not
// come back. Each is measured beside a yardstick on the same data in the same
// run: the one-way conversion of the same lines to UTF-8, and the same box text
// without the character that forces the slow path.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/bench/bench_support.h"
#include "text/program_text.h"

namespace devicesieve {
namespace {

// Lines as dsv save reads them: records, one in four with a Chinese vid.
std::vector<std::string> Utf8Lines(std::size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(1000 + i % 9000);
    lines.push_back((i % 4 == 0 ? "打开" : "ab12") + std::string("_") + number +
                    "_0640_0480_01_00_02_00");
  }
  return lines;
}

void BM_LinesFromUtf8(benchmark::State& state) {
  const std::vector<std::string> lines = Utf8Lines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(CodePage936FromUtf8(line));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Yardstick: the same lines, once converted, taken back to UTF-8 one way.
void BM_LinesToUtf8Yardstick(benchmark::State& state) {
  std::vector<std::string> lines;
  for (const std::string& line : Utf8Lines(static_cast<std::size_t>(state.range(0)))) {
    lines.push_back(*CodePage936FromUtf8(line));
  }
  for (auto _ : state) {
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(Utf8FromCodePage936(line));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A box text of the given length in characters, Chinese and ASCII mixed; with
// a tag character at the end when asked, which the reading turns into '?' after
// going through the text a character at a time.
std::string BoxText(std::size_t characters, bool withTagCharacter) {
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) {
    text += i % 2 == 0 ? "中" : "x";
  }
  if (withTagCharacter) {
    text += "\xF3\xA0\x80\x81";
  }
  return text;
}

void BM_BoxTextWithTagCharacter(benchmark::State& state) {
  const std::string text = BoxText(static_cast<std::size_t>(state.range(0)), true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CodePage936FromUtf8Lossy(text));
  }
}

// Yardstick: the same text without the tag character, converted whole.
void BM_BoxTextYardstick(benchmark::State& state) {
  const std::string text = BoxText(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CodePage936FromUtf8Lossy(text));
  }
}

BENCHMARK(BM_LinesFromUtf8)->Apply(ListSizes);
BENCHMARK(BM_LinesToUtf8Yardstick)->Apply(ListSizes);
// 32,767 characters is the most a Qt edit box takes.
BENCHMARK(BM_BoxTextWithTagCharacter)->Arg(4)->Arg(32'767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxTextYardstick)->Arg(4)->Arg(32'767)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace devicesieve
