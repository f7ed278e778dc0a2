/*
 * Checks the three-way merge of device lists and the packed form of records. MergeLists matches
 * records of base, ours and theirs by key and takes what either side changed against the base. It
 * gives a merged list, or conflicts where the sides disagree, or the first line that rules out
 * merging; in the last two cases the merged list is empty. PackList and PackRecord turn normal
 * records into a packed form, from which UnpackRecord must restore the exact bytes.
 */
#include "core/list_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/device_record.h"
#include "core/identity_key.h"

namespace devicesieve {
namespace {

DeviceLines Lines(const std::vector<std::string>& texts) {
  DeviceLines lines;
  for (const std::string& text : texts) {
    lines.Append(text);
  }
  return lines;
}

// Copies the lines out so that a merged list can be compared with a plain vector of expected
// texts.
std::vector<std::string> Strings(const DeviceLines& lines) {
  return {lines.begin(), lines.end()};
}

// Records of devices 1 to 6, and other settings for some of them.
const std::string k1 = "0001_0001_0000_0000_00_00_00_00";
const std::string k2 = "0002_0002_0000_0000_00_00_00_00";
const std::string k3 = "0003_0003_0000_0000_00_00_00_00";
const std::string k4 = "0004_0004_0000_0000_00_00_00_00";
const std::string k5 = "0005_0005_0000_0000_00_00_00_00";
const std::string k1w = "0001_0001_1920_1080_00_00_00_00";
// Touches another field than k1w does, yet the two conflict below: a record is merged as a whole,
// not field by field.
const std::string k1a = "0001_0001_0000_0000_02_00_00_00";
const std::string k2w = "0002_0002_0640_0480_00_00_00_00";
const std::string k3w = "0003_0003_0640_0480_00_00_00_00";

// Merges that succeed. The order comes from the side that reordered the base's lines, or from ours
// if neither did, and the other side's additions follow. With theirs as 3, 1, 2, 5 and ours as 1w,
// 2, 3, 4, the result is 3, 1w, 2, 5, 4: theirs' order, ours' change to device 1, and ours'
// addition last.
TEST(MergeLists, TakesEachSidesChanges) {
  const struct {
    const char* name;
    // In the last row ours only drops k2; k1 and k3 keep their base order, so ours does not count
    // as reordered and theirs' order wins without a conflict.
    std::vector<std::string> base, ours, theirs, merged;
  } kCases[] = {
      {"nothing changed", {k1, k2}, {k1, k2}, {k1, k2}, {k1, k2}},
      {"each side changes another device",
       {k1, k2, k3},
       {k1w, k2, k3},
       {k1, k2w, k3},
       {k1w, k2w, k3}},
      {"the same change on both sides once", {k1, k2}, {k1w, k2}, {k1w, k2}, {k1w, k2}},
      {"removed on one side", {k1, k2, k3}, {k1, k3}, {k1, k2, k3}, {k1, k3}},
      {"removed on one side, kept on the other", {k1, k2, k3}, {k1, k2, k3}, {k1, k3}, {k1, k3}},
      {"removed on both", {k1, k2}, {k1}, {k1}, {k1}},
      {"added on each side: theirs after ours", {k1}, {k1, k2}, {k3, k1}, {k1, k2, k3}},
      {"added on both the same, once", {k1}, {k1, k4}, {k4, k1}, {k1, k4}},
      {"an empty base", {}, {k2}, {k1}, {k2, k1}},
      {"only theirs reordered: theirs' order",
       {k1, k2, k3},
       {k1w, k2, k3, k4},
       {k3, k1, k2, k5},
       {k3, k1w, k2, k5, k4}},
      {"only ours reordered: ours' order",
       {k1, k2, k3},
       {k2, k1, k3},
       {k1, k2, k3w, k4},
       {k2, k1, k3w, k4}},
      {"both reordered the same", {k1, k2, k3}, {k3, k2, k1}, {k3, k2, k1w}, {k3, k2, k1w}},
      {"removing is no reordering", {k1, k2, k3}, {k1, k3}, {k3, k2, k1}, {k3, k1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DeviceLines base = Lines(c.base);
    const DeviceLines ours = Lines(c.ours);
    const DeviceLines theirs = Lines(c.theirs);
    const MergeResult result = MergeLists(base, ours, theirs);
    EXPECT_FALSE(result.unmergeable);
    EXPECT_TRUE(result.conflicts.empty());
    // Compares texts and order together, so a right set of records in a wrong order fails too.
    EXPECT_EQ(Strings(result.merged), c.merged);
  }
}

TEST(MergeLists, ReportsConflictsWithBothSidesValues) {
  using Kind = MergeConflictKind;
  const struct {
    const char* name;
    std::vector<std::string> base, ours, theirs;
    Kind kind;
    // The record of each side, empty for the side that removed it. For an order conflict they are
    // the lines where the two orders first part: 2, 1, 3 against 1, 3, 2 gives k2 and k1.
    std::string oursValue, theirsValue;
  } kCases[] = {
      {"changed differently", {k1, k2}, {k1w, k2}, {k1a, k2}, Kind::ChangedDifferently, k1w, k1a},
      {"changed by ours, removed by theirs",
       {k1, k2},
       {k1w, k2},
       {k2},
       Kind::ChangedAndRemoved,
       k1w,
       ""},
      {"removed by ours, changed by theirs",
       {k1, k2},
       {k2},
       {k1w, k2},
       Kind::RemovedAndChanged,
       "",
       k1w},
      {"added on both with other fields",
       {k1},
       {k1, k3},
       {k1, k3w},
       Kind::AddedDifferently,
       k3,
       k3w},
      {"reordered differently",
       {k1, k2, k3},
       {k2, k1, k3},
       {k1, k3, k2},
       Kind::OrderedDifferently,
       k2,
       k1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DeviceLines base = Lines(c.base);
    const DeviceLines ours = Lines(c.ours);
    const DeviceLines theirs = Lines(c.theirs);
    const MergeResult result = MergeLists(base, ours, theirs);
    // Must stop the row on failure, since the next lines read the first conflict.
    ASSERT_EQ(result.conflicts.size(), 1u);
    EXPECT_EQ(result.conflicts[0].kind, c.kind);
    EXPECT_EQ(result.conflicts[0].ours, c.oursValue);
    EXPECT_EQ(result.conflicts[0].theirs, c.theirsValue);
    // One conflict is enough to withhold the whole list, including the parts that would merge.
    EXPECT_TRUE(result.merged.empty());
  }
}

TEST(MergeLists, ReportsEveryConflict) {
  const DeviceLines base = Lines({k1, k2, k3});
  const DeviceLines ours = Lines({k1w, k3});
  const DeviceLines theirs = Lines({k1a, k2, k3w});
  const MergeResult result = MergeLists(base, ours, theirs);
  // Only device 1 conflicts, as both sides changed it differently. Device 2 was removed by ours
  // and left alone by theirs, and device 3 was changed by theirs alone, so both resolve.
  ASSERT_EQ(result.conflicts.size(), 1u);
  EXPECT_EQ(result.conflicts[0].kind, MergeConflictKind::ChangedDifferently);
  // Now ours lacks k3, which theirs changed, and that adds a second conflict. Ours' change to
  // device 2 meets an untouched record and is no conflict.
  const MergeResult two = MergeLists(base, Lines({k1w, k2w}), theirs);
  ASSERT_EQ(two.conflicts.size(), 2u);
  EXPECT_EQ(two.conflicts[0].kind, MergeConflictKind::ChangedDifferently);
  EXPECT_EQ(two.conflicts[1].kind, MergeConflictKind::RemovedAndChanged);
}

// Lines that are no normal record are looked for in all three lists before repeated keys. That is
// why "x" in ours is reported even though the base, with k1 twice, comes earlier.
TEST(MergeLists, NamesTheFirstLineThatIsNoRecordOrRepeatsAKey) {
  using Kind = UnmergeableKind;
  const std::string kLower = "ab12_cd34_0000_0000_00_00_00_00";
  // The same key as kLower in other letter case, with another last field: the two count as one
  // device.
  const std::string kUpper = "AB12_CD34_0000_0000_00_00_00_01";
  const struct {
    const char* name;
    std::vector<std::string> base, ours, theirs;
    std::optional<UnmergeableLine> found;
  } kCases[] = {
      {"normal records", {k1, k2}, {k1}, {k2}, std::nullopt},
      {"a short line in theirs",
       {k1},
       {k1},
       {k1, "0002_0002"},
       UnmergeableLine{Kind::NotANormalRecord, MergeSide::Theirs, 1, 0}},
      {"not a record comes first",
       {k1, k1},
       {k1, "x"},
       {k1},
       UnmergeableLine{Kind::NotANormalRecord, MergeSide::Ours, 1, 0}},
      {"a repeated key in the base, in other letter case",
       {kLower, k1, kUpper},
       {},
       {},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Base, 2, 0}},
      {"in ours",
       {k1},
       {k1, k2, k2},
       {k1},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Ours, 2, 1}},
      {"in ours, an addition repeated before a base key",
       {k1},
       {k2, k1, k2w, k1w},
       {k1},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Ours, 2, 0}},
      {"in ours, a base key repeated before an addition",
       {k1},
       {k1, k2, k1w, k2w},
       {k1},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Ours, 2, 0}},
      {"in theirs, a base key",
       {k1, k2},
       {k1},
       {k2, k1, k1w},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Theirs, 2, 1}},
      {"in theirs, a key ours added too",
       {k1},
       {k1, k2},
       {k2, k1, k2w},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Theirs, 2, 0}},
      {"in theirs, a key of its own",
       {k1},
       {k1},
       {k3, k1, k3w},
       UnmergeableLine{Kind::RepeatedKey, MergeSide::Theirs, 2, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DeviceLines base = Lines(c.base);
    const DeviceLines ours = Lines(c.ours);
    const DeviceLines theirs = Lines(c.theirs);
    const MergeResult result = MergeLists(base, ours, theirs);
    EXPECT_EQ(result.unmergeable, c.found);
    if (c.found) {
      EXPECT_TRUE(result.merged.empty());
    }
  }
}

// Packing stops at the first line that is no normal record and gives its index in abnormal, which
// stays empty if there is none. The record starting with zero bytes is built with an explicit
// length, as a plain literal would end at the first of them.
TEST(PackList, KeepsEveryByteOfEachRecordUpToTheFirstThatIsNoRecord) {
  // Ids of any bytes (a letter of either case, an underscore, bytes above 0x7F,
  // a zero byte) and numbers from all zeros to all nines.
  const std::vector<std::string> records = {
      k1,
      "ABcd_\x80\xFF_z_9999_9999_99_99_99_99",
      std::string("\0\0\0\0_\xB0\xA1\xB0\xA1_0001_0010_01_10_09_90", kRecordLength),
      "a_b__c_d__1234_5678_90_12_34_56",
  };
  const PackedList packed = PackList(Lines(records));
  EXPECT_FALSE(packed.abnormal);
  // The loop below indexes both by the same number, so the sizes have to match first.
  ASSERT_EQ(packed.records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(UnpackRecord(packed.records[i]), records[i]) << i;
  }
  for (const auto& [lines, abnormal] : {
           // The second value is the index of the line that stops the packing: a note, a record
           // one character too long, and a number with a letter in it.
           std::pair{std::vector<std::string>{k1, "# note", k2}, std::size_t{1}},
           std::pair{std::vector<std::string>{k1, k2, k3 + " "}, std::size_t{2}},
           std::pair{std::vector<std::string>{"0001_0001_000a_0000_00_00_00_00"}, std::size_t{0}},
       }) {
    const PackedList stopped = PackList(Lines(lines));
    EXPECT_EQ(stopped.abnormal, abnormal);
    // Index and count agree because the lines before the stop are packed: with the note at index
    // 1, k1 is kept and k2 after it is not.
    EXPECT_EQ(stopped.records.size(), abnormal);
  }
}

TEST(PackRecord, TakesTheNormalRecordsAndGivesBackTheirTexts) {
  // Every byte value at every place of the numbers and their separators.
  const std::string record = "ab12_CD34_0640_0480_01_00_02_00";
  // One character too many is refused even though the first part is a normal record.
  EXPECT_FALSE(PackRecord(record + "0"));
  // Starts behind the key, whose ids may hold any bytes.
  for (std::size_t at = kIdentityKeyLength; at < kRecordLength; ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      // A fresh copy each time, so that a line differs from the normal record in one place at
      // most.
      std::string line = record;
      line[at] = static_cast<char>(byte);
      const std::optional<PackedRecord> packed = PackRecord(line);
      // IsNormalRecord is the measure: packing must accept exactly the lines it accepts. The place
      // and byte are printed because the line itself may be unreadable.
      ASSERT_EQ(packed.has_value(), IsNormalRecord(line)) << at << " " << byte;
      if (packed) {
        EXPECT_EQ(UnpackRecord(*packed), line);
      }
    }
  }
}

// Keys are matched without regard to letter case, but records are compared and kept byte for byte.
// A new spelling of the key is therefore a change to a known device, not a removal and an
// addition.
TEST(MergeLists, FindsKeysWhateverTheirLettersCaseAndKeepsEachSidesBytes) {
  const std::string upper = "ABCD_00EF_0000_0000_00_00_00_00";
  const std::string lower = "abcd_00ef_0000_0000_00_00_00_00";
  const std::string lowerWide = "abcd_00ef_1920_1080_00_00_00_00";
  // Theirs spells the key in lower case: the same device, so its change is taken
  // with its bytes.
  const MergeResult changed =
      MergeLists(Lines({upper, k1}), Lines({upper, k1w}), Lines({lowerWide, k1}));
  ASSERT_TRUE(changed.conflicts.empty());
  // Each side changed a different device, so both changes are taken, in the order of the base.
  EXPECT_EQ(Strings(changed.merged), (std::vector<std::string>{lowerWide, k1w}));
  // Ours re-spelled the key only: a change of its record, taken as it stands.
  const MergeResult spelled = MergeLists(Lines({upper}), Lines({lower}), Lines({upper}));
  ASSERT_TRUE(spelled.conflicts.empty());
  EXPECT_EQ(Strings(spelled.merged), (std::vector<std::string>{lower}));
}

}  // namespace
}  // namespace devicesieve
