#include "file/file_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace devicesieve {
namespace {

TEST(ParseFileKey, ReadsSixteenHexDigitsInKeyOrder) {
  const std::optional<FileKey> key = ParseFileKey("0123456789abcDEF");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->KeyBytes(), (FileKey::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(ParseFileKey, RefusesMalformedValues) {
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
      saved_ = value;
    }
  }
  void TearDown() override {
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
  EXPECT_EQ(setting.key->KeyBytes(),
            (FileKey::Bytes{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87}));
}

TEST_F(FileKeyEnvironment, UnsetVariableGivesTheBuildDefault) {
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
    EXPECT_FALSE(setting.key) << '"' << value << '"';
    EXPECT_NE(setting.error.find(kFileKeyVariable), std::string::npos) << setting.error;
  }
  // A near-miss may be a real key with a typo: it must not be echoed.
  setenv(kFileKeyVariable, "0123456789abcdef0", 1);
  EXPECT_EQ(ReadFileKeySetting().error.find("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace devicesieve
