#include "core/device_lines.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace devicesieve
