#include "core/device_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace devicesieve {
namespace {

// Random appends, replacements and removals, with texts long enough that the
// buffer fills with unused bytes and is compacted many times, checked after
// every step against the same changes made to a vector of strings.
TEST(DeviceLines, KeepsEveryTextThroughChangesAndCompaction) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> change(0, 9);
  std::uniform_int_distribution<std::size_t> length(0, 3000);
  std::uniform_int_distribution<int> letter('a', 'z');
  DeviceLines lines;
  std::vector<std::string> expected;
  for (int step = 0; step < 3000; ++step) {
    const std::string text(length(random), static_cast<char>(letter(random)));
    const int kind = change(random);
    if (expected.empty() || kind < 3) {
      lines.Append(text);
      expected.push_back(text);
    } else if (kind < 8) {
      const std::size_t i =
          std::uniform_int_distribution<std::size_t>(0, expected.size() - 1)(random);
      lines.Replace(i, text);
      expected[i] = text;
    } else {
      const std::size_t i =
          std::uniform_int_distribution<std::size_t>(0, expected.size() - 1)(random);
      lines.Remove(i);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(lines, expected) << "step " << step;
  }
  lines.Clear();
  EXPECT_TRUE(lines.empty());
  // A list once long does not keep its memory: clearing (and removing the last
  // line) gives it back.
  EXPECT_EQ(lines.MemoryBytes(), 0u);
  lines.Append("after");
  EXPECT_EQ(lines, std::vector<std::string>{"after"});
}

// A text read from the list itself stays right while the buffer grows or is
// compacted under it (ASan reports a read from freed memory).
TEST(DeviceLines, TakesItsOwnTextsAsNewLines) {
  DeviceLines lines;
  std::vector<std::string> expected;
  for (char c = 'a'; c <= 'j'; ++c) {
    lines.Append(std::string(100, c));
    expected.emplace_back(100, c);
  }
  for (std::size_t i = 0; i < 3000; ++i) {
    lines.Append(lines[i % 10]);
    expected.push_back(expected[i % 10]);
    lines.Replace(i % 7, lines[lines.size() - 1 - i % 5]);
    expected[i % 7] = expected[expected.size() - 1 - i % 5];
  }
  EXPECT_EQ(lines, expected);
}

TEST(DeviceLines, ReorderPutsTheGivenLinesInPlace) {
  DeviceLines lines;
  for (const char* text : {"a", "bb", "", "ccc"}) {
    lines.Append(text);
  }
  const std::uint32_t order[] = {3, 0, 2, 1};
  lines.Reorder(order);
  EXPECT_EQ(lines, (std::vector<std::string>{"ccc", "a", "", "bb"}));
}

// Lines made over their own text give it back whole until the first change,
// after which the buffer no longer is that text.
TEST(DeviceLines, LinesTextEndsWithAnyChange) {
  const std::string kText = "ab\n\ncde\n";
  const auto make = [&] {
    ByteBuffer buffer(kText.begin(), kText.end());
    DeviceLines::SpanList spans = {{0, 2}, {3, 0}, {4, 3}};
    return DeviceLines::FromLinesText(std::move(buffer), std::move(spans));
  };
  const DeviceLines loaded = make();
  EXPECT_EQ(loaded, (std::vector<std::string>{"ab", "", "cde"}));
  EXPECT_EQ(loaded.LinesText(), kText);

  const std::uint32_t order[] = {2, 0, 1};
  const struct {
    const char* name;
    std::function<void(DeviceLines&)> change;
    std::vector<std::string> after;
  } kChanges[] = {
      {"append", [](DeviceLines& lines) { lines.Append("f"); }, {"ab", "", "cde", "f"}},
      {"replace", [](DeviceLines& lines) { lines.Replace(1, "g"); }, {"ab", "g", "cde"}},
      {"remove", [](DeviceLines& lines) { lines.Remove(2); }, {"ab", ""}},
      {"reorder", [&](DeviceLines& lines) { lines.Reorder(order); }, {"cde", "ab", ""}},
      {"clear", [](DeviceLines& lines) { lines.Clear(); }, {}},
  };
  for (const auto& c : kChanges) {
    DeviceLines lines = make();
    c.change(lines);
    EXPECT_EQ(lines, c.after) << c.name;
    EXPECT_EQ(lines.LinesText(), std::nullopt) << c.name;
  }
  DeviceLines appended;
  appended.Append("ab");
  EXPECT_EQ(appended.LinesText(), std::nullopt);
}

}  // namespace
}  // namespace devicesieve
