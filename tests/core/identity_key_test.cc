/*
 * Checks how argument strings become device keys, how a key is folded for comparison, and which
 * lines count as normal records. Folding and the normal-record test are held against
 * SameIdentityKey and CheckDeviceRecord, which state the same rules in another way. A change to a
 * rule on one side therefore has to be made on the other as well.
 */
#include "core/identity_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device_record.h"
#include "core/record_check.h"

namespace devicesieve {
namespace {

// Ids are any four bytes, not only hexadecimal digits, and keep their case. The separator is
// looked for at byte 4 alone: in "ab\x81:_0001" the colon at byte 3 belongs to the vid. Two
// arguments form one key when they are bare ids, but two keys when each is a whole key.
TEST(ParseKeyArguments, TakesEverySpelling) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<DeviceKey> keys;
  } kCases[] = {
      {"two arguments", {"046d", "0825"}, {{"046d", "0825"}}},
      {"colon", {"046d:0825"}, {{"046d", "0825"}}},
      {"underscore, as the file spells it", {"045e_0772"}, {{"045e", "0772"}}},
      {"eight bytes", {"046D0825"}, {{"046D", "0825"}}},
      {"double-byte ids by bytes", {"\xB4\xF2\xBF\xAA:0001"}, {{"\xB4\xF2\xBF\xAA", "0001"}}},
      {"the separator is found by byte position", {"ab\x81:_0001"}, {{"ab\x81:", "0001"}}},
      {"several keys",
       {"046d:0825", "045e_0772", "12345678"},
       {{"046d", "0825"}, {"045e", "0772"}, {"1234", "5678"}}},
      {"two eight-byte keys are two keys",
       {"046d0825", "045e0772"},
       {{"046d", "0825"}, {"045e", "0772"}}},
  };
  for (const auto& c : kCases) {
    // The checks below print no case name of their own, so the trace supplies it when one fails.
    SCOPED_TRACE(c.name);
    const KeyArguments parsed = ParseKeyArguments(c.arguments);
    EXPECT_EQ(parsed.outcome, KeySpellingOutcome::Parsed);
    EXPECT_EQ(parsed.keys, c.keys);
  }
}

TEST(ParseKeyArguments, RefusesWhatIsNoKey) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    KeySpellingOutcome outcome;
    // Zero-based index of the argument to blame. Three bare ids blame the first, while {"046d",
    // "825"} blames 1, the short pid.
    std::size_t failed;
  } kCases[] = {
      {"a vid alone", {"046d"}, KeySpellingOutcome::VidWithoutPid, 0},
      {"three ids", {"046d", "0825", "0001"}, KeySpellingOutcome::VidWithoutPid, 0},
      {"a short pid", {"046d", "825"}, KeySpellingOutcome::IdNotFourBytes, 1},
      {"a long vid", {"046dd", "0825"}, KeySpellingOutcome::IdNotFourBytes, 0},
      {"an empty pid", {"046d", ""}, KeySpellingOutcome::IdNotFourBytes, 1},
      {"dash", {"046d-0825"}, KeySpellingOutcome::NotAKey, 0},
      {"seven bytes", {"046d082"}, KeySpellingOutcome::NotAKey, 0},
      {"separator in the wrong place", {"046_d0825"}, KeySpellingOutcome::NotAKey, 0},
      {"ten bytes", {"046d::0825"}, KeySpellingOutcome::NotAKey, 0},
      {"empty", {""}, KeySpellingOutcome::NotAKey, 0},
      {"the second of several", {"046d:0825", "x"}, KeySpellingOutcome::NotAKey, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const KeyArguments parsed = ParseKeyArguments(c.arguments);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.failed, c.failed);
    // One bad argument discards everything: "046d:0825" before "x" is a good key, yet no keys are
    // returned.
    EXPECT_TRUE(parsed.keys.empty());
  }
}

TEST(FoldedIdentityKey, AgreesWithSameIdentityKey) {
  const std::string kLines[] = {
      "ab12_CD34_0640_0480_01_00_02_00",
      "AB12_cd34_9999_9999_99_99_99_99",
      "ab12_CD34",
      "ab12_CD35_0640_0480_01_00_02_00",
      "\xB4\xF2\xBF\xAA_0001",
      "\xB4\xF2\xBF\xAA_0001_x",
      "\xD4\xF2\xBF\xAA_0001",
      "[b12_CD34",
      "{b12_CD34",
  };
  // Every ordered pair is tried, each line with itself included, so folded keys must be equal
  // exactly when SameIdentityKey holds: neither false matches nor missed ones pass.
  for (const std::string& a : kLines) {
    for (const std::string& b : kLines) {
      EXPECT_EQ(FoldedIdentityKey(a) == FoldedIdentityKey(b), SameIdentityKey(a, b))
          << a << " / " << b;
    }
  }
}

TEST(IsNormalRecord, AcceptsOnlyTheFullShape) {
  const struct {
    std::string line;
    bool normal;
  } kCases[] = {
      {"ab12_CD34_0640_0480_01_00_02_00", true},
      {"\xB4\xF2\xBF\xAA_!@#$_0000_0000_00_00_00_00", true},
      {"ab12_CD34_0640_0480_01_00_02_0", false},
      {"ab12_CD34_0640_0480_01_00_02_000", false},
      {"ab12-CD34_0640_0480_01_00_02_00", false},
      {"ab12_CD34_0640-0480_01_00_02_00", false},
      {"ab12_CD34_06a0_0480_01_00_02_00", false},
      {"ab12_CD34_0640_0480_01_00_02_0 ", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsNormalRecord(c.line), c.normal) << c.line;
    // Given the check above, this adds that no case marked normal has a length other than
    // kRecordLength.
    EXPECT_EQ(IsNormalRecord(c.line), c.line.size() == kRecordLength && c.normal);
  }
}

TEST(IsNormalRecord, AgreesWithTheRecordCheckForEveryByteAtEveryRuledPlace) {
  // The separator after the vid and the numbers with their separators, each
  // byte in turn set to every value; the check is read a word at a time.
  const std::string record = "ab12_CD34_0640_0480_01_00_02_00";
  for (std::size_t at = kIdLength; at < kRecordLength; ++at) {
    // The pid bytes are skipped because they carry no rule, as "!@#$" in the table above shows.
    // The separator after the pid, at kIdentityKeyLength, is still tried.
    if (at > kIdLength && at < kIdentityKeyLength) {
      continue;
    }
    // An int counter can reach 256 and end the loop; an unsigned char would wrap to 0 and run
    // forever.
    for (int byte = 0; byte < 256; ++byte) {
      std::string line = record;
      line[at] = static_cast<char>(byte);
      ASSERT_EQ(IsNormalRecord(line), CheckDeviceRecord(line).empty()) << at << " " << byte;
    }
  }
}

}  // namespace
}  // namespace devicesieve
