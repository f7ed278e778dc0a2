/*
 * Checks how the file key is parsed from hex text and where its setting comes from: the
 * environment variable if set, else the build default. It also pins down the error for a malformed
 * variable and the texts shown for each problem. The environment tests change a variable of the
 * whole process, so their fixture saves it before each test and puts it back afterwards.
 */
#include "file/file_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace devicesieve {
namespace {

TEST(ParseFileKey, ReadsSixteenHexDigitsInKeyOrder) {
  const std::optional<FileKey> key = ParseFileKey("0123456789abcDEF");
  ASSERT_TRUE(key);
  // Each pair of digits gives one byte, the first pair first, and digits of either case are taken.
  EXPECT_EQ(key->KeyBytes(), (FileKey::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(ParseFileKey, RefusesMalformedValues) {
  // The second and third values have 15 and 17 digits. The last four are 16 characters long, so
  // only a check of each character can refuse them; number parsers such as strtoull would accept
  // the leading space and the 0x.
  const char* const kMalformed[] = {
      "",
      "0123456789abcde",
      "0123456789abcdef0",
      "0123456789abcdeg",
      " 123456789abcdef",
      "0x23456789abcdef",
      "01234567 9abcdef",
  };
  for (const char* hex : kMalformed) {
    EXPECT_FALSE(ParseFileKey(hex)) << '"' << hex << '"';
  }
}

// Sets DEVICESIEVE_FILE_KEY for one test and restores it afterwards.
class FileKeyEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv(kFileKeyVariable)) {
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv.
      saved_ = value;
    }
  }
  void TearDown() override {
    // An empty optional means that the variable was not set. It must then be removed, not set to
    // an empty text, which counts as malformed where the system can hold it.
    if (saved_) {
      setenv(kFileKeyVariable, saved_->c_str(), 1);
      return;
    }
    unsetenv(kFileKeyVariable);
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(FileKeyEnvironment, EnvironmentValueWins) {
  setenv(kFileKeyVariable, "f0e1d2c3b4a59687", 1);
  const FileKeySetting setting = ReadFileKeySetting();
  ASSERT_TRUE(setting.key) << setting.error;
  EXPECT_EQ(setting.problem, FileKeyProblem::kNone);
  EXPECT_EQ(setting.key->KeyBytes(),
            (FileKey::Bytes{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87}));
}

TEST_F(FileKeyEnvironment, UnsetVariableGivesTheBuildDefault) {
  // Removes any value that the test run itself inherited, which would otherwise win over the
  // default.
  unsetenv(kFileKeyVariable);
  const FileKeySetting setting = ReadFileKeySetting();
  ASSERT_TRUE(setting.key) << setting.error;
  EXPECT_EQ(setting.key->KeyBytes(), ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY)->KeyBytes());
}

TEST_F(FileKeyEnvironment, MalformedValueIsAnErrorNamingTheVariable) {
  for (const char* value : {"", "not-a-file-key", "0123456789abcdef0"}) {
    setenv(kFileKeyVariable, value, 1);
    // Windows holds no empty variables: setting one to "" removes it.
    if (std::getenv(kFileKeyVariable) == nullptr) {
      continue;
    }
    const FileKeySetting setting = ReadFileKeySetting();
    // A malformed value must not fall back to the build default, or files would be read and
    // written with a key that the user did not choose.
    EXPECT_FALSE(setting.key) << '"' << value << '"';
    EXPECT_EQ(setting.problem, FileKeyProblem::kMalformedVariable);
    EXPECT_NE(setting.error.find(kFileKeyVariable), std::string::npos) << setting.error;
  }
  // A near-miss may be a real key with a typo: it must not be echoed.
  setenv(kFileKeyVariable, "0123456789abcdef0", 1);
  // Only the first 16 of the 17 digits are searched for, so an error that quotes a shortened value
  // is caught too.
  EXPECT_EQ(ReadFileKeySetting().error.find("0123456789abcdef"), std::string::npos);
}

// The windows' texts, as the code page 936 bytes that every build must give.
TEST(FileKeyProblem, WindowMessagesAreTheseCodePage936Bytes) {
  // The expected texts are spelled as byte escapes so that neither this file's encoding nor the
  // compiler's character set can change them.
  const struct {
    FileKeyProblem problem;
    std::string bytes;
  } kCases[] = {
      {FileKeyProblem::kNone, ""},
      {FileKeyProblem::kMalformedVariable,
       "DEVICESIEVE_FILE_KEY \xB1\xD8\xD0\xEB\xCA\xC7 16 \xCE\xBB\xCA\xAE\xC1\xF9\xBD\xF8\xD6\xC6"
       "\xCA\xFD\xD7\xD6\xA3\xA8\xCE\xC4\xBC\xFE\xC3\xDC\xD4\xBF\xB5\xC4 8 \xB8\xF6\xD7\xD6\xBD\xDA"
       "\xA3\xA9"},
      {FileKeyProblem::kMalformedBuildSetting,
       "\xB9\xB9\xBD\xA8\xC9\xE8\xD6\xC3 DEVICESIEVE_DEFAULT_FILE_KEY \xB1\xD8\xD0\xEB\xCA\xC7 16 "
       "\xCE\xBB\xCA\xAE\xC1\xF9\xBD\xF8\xD6\xC6\xCA\xFD\xD7\xD6"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MessageOf(c.problem), c.bytes) << static_cast<int>(c.problem);
  }
}

}  // namespace
}  // namespace devicesieve
