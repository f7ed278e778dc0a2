/*
 * Checks how two device lists are told apart. CompareLists pairs records by key and other lines by
 * whole text, then reports changes as line indexes plus a flag for the order of the paired lines.
 * ChangedFields breaks a changed pair down into fields, and FindRepeatedKeys works within one
 * list.
 */
#include "core/list_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/line_pairing.h"

namespace devicesieve {
namespace {

DeviceLines Lines(const std::vector<std::string>& texts) {
  DeviceLines lines;
  for (const std::string& text : texts) {
    lines.Append(text);
  }
  return lines;
}

// kA, kA2 and kAUpper share one key, which ignores letter case, so they pair with each other; kB
// and kC have keys of their own.
const std::string kA = "ab12_CD34_0640_0480_01_00_02_00";
const std::string kA2 = "ab12_CD34_1280_0480_02_00_02_00";
const std::string kAUpper = "AB12_cd34_0640_0480_01_00_02_00";
const std::string kB = "0001_0002_0000_0000_00_00_00_00";
const std::string kC = "046d_0825_1920_1080_00_00_00_00";

constexpr LineChangeKind kAdded = LineChangeKind::Added;
constexpr LineChangeKind kRemoved = LineChangeKind::Removed;
constexpr LineChangeKind kChanged = LineChangeKind::Changed;

TEST(CompareLists, FindsEachKindOfDifference) {
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    // A change holds its kind, the line in before and the line in after, with kNoLine for the list
    // that lacks it.
    std::vector<LineChange> changes;
    // Only paired lines count: "short" going 0 to 1 while kA goes 1 to 0 sets it, an added line
    // does not.
    bool orderDiffers;
  } kCases[] = {
      {"the same", {kA, kB}, {kA, kB}, {}, false},
      {"both empty", {}, {}, {}, false},
      {"added", {kA}, {kA, kB}, {{kAdded, kNoLine, 1}}, false},
      {"removed", {kA, kB}, {kB}, {{kRemoved, 0, kNoLine}}, false},
      {"changed fields", {kA, kB}, {kA2, kB}, {{kChanged, 0, 0}}, false},
      {"key in other letter case is a change", {kA}, {kAUpper}, {{kChanged, 0, 0}}, false},
      {"only the order", {kA, kB, kC}, {kC, kA, kB}, {}, true},
      {"added and changed in the second's order, then removed in the first's",
       {kA, kB, kC},
       {"x", kA2},
       {{kAdded, kNoLine, 0}, {kChanged, 0, 1}, {kRemoved, 1, kNoLine}, {kRemoved, 2, kNoLine}},
       false},
      {"lines that are not records pair by whole text",
       {"short", kA, "ab12_CD34_x"},
       {kA, "short", "ab12_CD34_y"},
       {{kAdded, kNoLine, 2}, {kRemoved, 2, kNoLine}},
       true},
      {"a record and a line with its key are not paired",
       {kA},
       {"ab12_CD34_0640"},
       {{kAdded, kNoLine, 0}, {kRemoved, 0, kNoLine}},
       false},
      {"repeated keys pair in their order",
       {kA, kB, kA2},
       {kA2, kB, kA},
       {{kChanged, 0, 0}, {kChanged, 2, 2}},
       false},
      {"one more repeated key", {kA, kA}, {kA, kA, kA}, {{kAdded, kNoLine, 2}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ListComparison comparison = CompareLists(Lines(c.before), Lines(c.after));
    EXPECT_EQ(comparison.changes, c.changes);
    EXPECT_EQ(comparison.orderDiffers, c.orderDiffers);
    // A pure reordering leaves changes empty, so Same has to look at the flag too.
    EXPECT_EQ(comparison.Same(), c.changes.empty() && !c.orderDiffers);
  }
}

TEST(ChangedFields, NamesEachDifferingFieldAsStored) {
  EXPECT_EQ(ChangedFields(kA, kA2),
            (std::vector<FieldChange>{{"width", "0640", "1280"}, {"assist", "01", "02"}}));
  // The ids are compared byte by byte here, although both records have the same key.
  EXPECT_EQ(ChangedFields(kA, kAUpper),
            (std::vector<FieldChange>{{"vid", "ab12", "AB12"}, {"pid", "CD34", "cd34"}}));
  EXPECT_TRUE(ChangedFields(kB, kB).empty());
}

TEST(FindRepeatedKeys, NamesLaterLinesWithTheFirstLine) {
  const DeviceLines lines =
      Lines({kA, kB, kAUpper, "short", "short", "ab12_CD34", kA2, "ab12-CD34_0000"});
  EXPECT_EQ(FindRepeatedKeys(lines), (std::vector<RepeatedKey>{{2, 0}, {5, 0}, {6, 0}}));
}

}  // namespace
}  // namespace devicesieve
